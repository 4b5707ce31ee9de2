# Builds the resource file from what lies below qml/ so that adding a screen,
# an icon or a translation needs no edit here. Everything lands under ":/qml/".
file(GLOB_RECURSE NOVK_QML_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/qml/*)
list(FILTER NOVK_QML_FILES EXCLUDE REGEX "\\.ts$")

# Translations: every qml/translations/*.ts becomes a .qm beside the others.
file(GLOB NOVK_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/qml/translations/*.ts)
set(NOVK_QM_FILES)
if(NOVK_TS_FILES)
  set_source_files_properties(${NOVK_TS_FILES} PROPERTIES
    OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/translations)
  qt5_add_translation(NOVK_QM_FILES ${NOVK_TS_FILES})
endif()

set(NOVK_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(NOVK_QRC ${CMAKE_BINARY_DIR}/novk.qrc)
set(_qrc "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(f ${NOVK_QML_FILES})
  string(APPEND _qrc "  <file alias=\"${f}\">${CMAKE_SOURCE_DIR}/${f}</file>\n")
endforeach()
foreach(qm ${NOVK_QM_FILES})
  get_filename_component(_name ${qm} NAME)
  string(APPEND _qrc "  <file alias=\"qml/translations/${_name}\">${qm}</file>\n")
endforeach()
if(EXISTS ${NOVK_FONT_FILE})
  string(APPEND _qrc "  <file alias=\"qml/fonts/DejaVuSans.ttf\">${NOVK_FONT_FILE}</file>\n")
endif()
string(APPEND _qrc "</qresource>\n</RCC>\n")
file(GENERATE OUTPUT ${NOVK_QRC} CONTENT "${_qrc}")

# An object library, so that the resources' static initialiser is always linked.
add_library(novkresources OBJECT ${NOVK_QRC})
if(NOVK_QM_FILES)
  add_custom_target(novktranslations DEPENDS ${NOVK_QM_FILES})
  add_dependencies(novkresources novktranslations)
endif()
target_link_libraries(novkresources PRIVATE Qt5::Core)
