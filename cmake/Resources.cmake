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

# rcc runs as an explicit command so that it waits for the translations and
# reruns whenever a resource file changes.
set(NOVK_QRC_CPP ${CMAKE_BINARY_DIR}/qrc_novk.cpp)
set(_deps)
foreach(f ${NOVK_QML_FILES})
  list(APPEND _deps ${CMAKE_SOURCE_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${NOVK_QRC_CPP}
  COMMAND Qt5::rcc -name novk -o ${NOVK_QRC_CPP} ${NOVK_QRC}
  DEPENDS ${NOVK_QRC} ${_deps} ${NOVK_QM_FILES}
  COMMENT "Compiling resources"
  VERBATIM)

# An object library, so that the resources' static initialiser is always linked,
# and with it the registration of the types the pages create.
add_library(novkresources OBJECT ${NOVK_QRC_CPP} ${NOVK_QML_TYPE_SOURCES})
set_target_properties(novkresources PROPERTIES AUTORCC OFF)
set_source_files_properties(${NOVK_QRC_CPP} PROPERTIES SKIP_AUTOMOC ON)
target_link_libraries(novkresources PRIVATE Qt5::Core Qt5::Qml)
