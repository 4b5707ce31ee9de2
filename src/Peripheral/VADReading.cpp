/*
 * Holds the latest values the camera delivers, each field paired with its own change signal, and
 * sends every setter through one template helper. A setter passes its field, the new value and a
 * pointer to the matching signal to assign. assign hands field and value to assignChanged and
 * emits the signal only when that call returns true. VADCamera calls a subset of these setters,
 * from its device-info answer, its plate XML and its pushed reports.
 */
#include "VADReading.h"

#include "AssignChanged.h"

VADReading::VADReading(QObject* parent)
    : QObject(parent)
{
}

// As a template defined in this source, it is instantiated here for each field type the setters
// use: double, int, qint64, QDateTime, QTime, QString and QList<int>. changed must name a signal
// of this class that takes no arguments, since it is called with none.
template <typename T>
void VADReading::assign(T& field, const T& value, void (VADReading::*changed)())
{
    // The member pointer picks which signal fires, so one body serves every setter.
    if (assignChanged(field, value))
        emit(this->*changed)();
}

void VADReading::setAbsConfidence(double value) { assign(m_absConfidence, value, &VADReading::absConfidenceChanged); }
void VADReading::setAbsoluteBottom(double value) { assign(m_absoluteBottom, value, &VADReading::absoluteBottomChanged); }
void VADReading::setAbsoluteLeft(double value) { assign(m_absoluteLeft, value, &VADReading::absoluteLeftChanged); }
void VADReading::setAbsoluteRight(double value) { assign(m_absoluteRight, value, &VADReading::absoluteRightChanged); }
void VADReading::setAbsoluteTop(double value) { assign(m_absoluteTop, value, &VADReading::absoluteTopChanged); }
void VADReading::setCharHeight(double value) { assign(m_charHeight, value, &VADReading::charHeightChanged); }
void VADReading::setConfidence(double value) { assign(m_confidence, value, &VADReading::confidenceChanged); }
void VADReading::setLatitude(double value) { assign(m_latitude, value, &VADReading::latitudeChanged); }
void VADReading::setLatitudeMin(double value) { assign(m_latitudeMin, value, &VADReading::latitudeMinChanged); }
void VADReading::setLongitude(double value) { assign(m_longitude, value, &VADReading::longitudeChanged); }
void VADReading::setLongitudeMin(double value) { assign(m_longitudeMin, value, &VADReading::longitudeMinChanged); }
void VADReading::setProcessingTime(double value) { assign(m_processingTime, value, &VADReading::processingTimeChanged); }
// Date fields. setDate receives an invalid QDateTime when the camera's date string is missing or
// not ISO, and handles it like any other value.
void VADReading::setDate(const QDateTime& value) { assign(m_date, value, &VADReading::dateChanged); }
void VADReading::setLocalDate(const QDateTime& value) { assign(m_localDate, value, &VADReading::localDateChanged); }
void VADReading::setLocalDateYMD(const QDateTime& value) { assign(m_localDateYMD, value, &VADReading::localDateYMDChanged); }
void VADReading::setUtcDate(const QDateTime& value) { assign(m_utcDate, value, &VADReading::utcDateChanged); }
// Integer fields. setPending and setBuildNumber receive numberOf results, so "7" and 7 both arrive
// as 7 and an absent key arrives as 0. setVehicleAccess gets its XML attribute through toInt.
void VADReading::setBottom(int value) { assign(m_bottom, value, &VADReading::bottomChanged); }
void VADReading::setBuildNumber(int value) { assign(m_buildNumber, value, &VADReading::buildNumberChanged); }
void VADReading::setDay(int value) { assign(m_day, value, &VADReading::dayChanged); }
void VADReading::setDirection(int value) { assign(m_direction, value, &VADReading::directionChanged); }
void VADReading::setDWellTime(int value) { assign(m_dWellTime, value, &VADReading::dWellTimeChanged); }
void VADReading::setHeight(int value) { assign(m_height, value, &VADReading::heightChanged); }
void VADReading::setHour(int value) { assign(m_hour, value, &VADReading::hourChanged); }
void VADReading::setLeft(int value) { assign(m_left, value, &VADReading::leftChanged); }
void VADReading::setMillisecond(int value) { assign(m_millisecond, value, &VADReading::millisecondChanged); }
void VADReading::setMinute(int value) { assign(m_minute, value, &VADReading::minuteChanged); }
void VADReading::setMonth(int value) { assign(m_month, value, &VADReading::monthChanged); }
void VADReading::setMultiPlate(int value) { assign(m_multiPlate, value, &VADReading::multiPlateChanged); }
void VADReading::setPending(int value) { assign(m_pending, value, &VADReading::pendingChanged); }
void VADReading::setRight(int value) { assign(m_right, value, &VADReading::rightChanged); }
void VADReading::setRoiId(int value) { assign(m_roiId, value, &VADReading::roiIdChanged); }
void VADReading::setSecond(int value) { assign(m_second, value, &VADReading::secondChanged); }
void VADReading::setSha1(int value) { assign(m_sha1, value, &VADReading::sha1Changed); }
void VADReading::setSignalEd(int value) { assign(m_signalEd, value, &VADReading::signalEdChanged); }
void VADReading::setTag(int value) { assign(m_tag, value, &VADReading::tagChanged); }
void VADReading::setTop(int value) { assign(m_top, value, &VADReading::topChanged); }
void VADReading::setVehicleAbsSpeed(int value) { assign(m_vehicleAbsSpeed, value, &VADReading::vehicleAbsSpeedChanged); }
void VADReading::setVehicleAccess(int value) { assign(m_vehicleAccess, value, &VADReading::vehicleAccessChanged); }
void VADReading::setVehicleSpeed(int value) { assign(m_vehicleSpeed, value, &VADReading::vehicleSpeedChanged); }
void VADReading::setWidth(int value) { assign(m_width, value, &VADReading::widthChanged); }
void VADReading::setYear(int value) { assign(m_year, value, &VADReading::yearChanged); }
// Byte sizes are qint64, so they can go past the int range.
void VADReading::setJpegSize(qint64 value) { assign(m_jpegSize, value, &VADReading::jpegSizeChanged); }
void VADReading::setOverviewJpegSize(qint64 value) { assign(m_overviewJpegSize, value, &VADReading::overviewJpegSizeChanged); }
void VADReading::setPlateJpegSize(qint64 value) { assign(m_plateJpegSize, value, &VADReading::plateJpegSizeChanged); }
// The list is handed to assignChanged as a whole; the signal fires for the list, not per element.
void VADReading::setCharConfidence(const QList<int>& value) { assign(m_charConfidence, value, &VADReading::charConfidenceChanged); }
// Text fields. Several are written from two places in VADCamera: setSoftwareVersion by
// parseDeviceInfo (from SocSerialNumber) and by parseCameraReport (from SoftwareVersion). The same
// holds for manufacturer, model, serial number, firmware version and pid, so whichever answer
// arrives last holds the value.
void VADReading::setBlacklist(const QString& value) { assign(m_blacklist, value, &VADReading::blacklistChanged); }
void VADReading::setBlacklistDescription(const QString& value) { assign(m_blacklistDescription, value, &VADReading::blacklistDescriptionChanged); }
void VADReading::setCategory(const QString& value) { assign(m_category, value, &VADReading::categoryChanged); }
void VADReading::setCountry(const QString& value) { assign(m_country, value, &VADReading::countryChanged); }
void VADReading::setCountryCode(const QString& value) { assign(m_countryCode, value, &VADReading::countryCodeChanged); }
void VADReading::setDirectionStr(const QString& value) { assign(m_directionStr, value, &VADReading::directionStrChanged); }
void VADReading::setDirectionStr2(const QString& value) { assign(m_directionStr2, value, &VADReading::directionStr2Changed); }
void VADReading::setDirectionStr3(const QString& value) { assign(m_directionStr3, value, &VADReading::directionStr3Changed); }
void VADReading::setEpoch(const QString& value) { assign(m_epoch, value, &VADReading::epochChanged); }
void VADReading::setFirmwareVersion(const QString& value) { assign(m_firmwareVersion, value, &VADReading::firmwareVersionChanged); }
void VADReading::setFormatted(const QString& value) { assign(m_formatted, value, &VADReading::formattedChanged); }
// parsePlateXml reads the id back right after setting it to decide whether the plate is new, so
// this must store the value it is given.
void VADReading::setId(const QString& value) { assign(m_id, value, &VADReading::idChanged); }
void VADReading::setImageId(const QString& value) { assign(m_imageId, value, &VADReading::imageIdChanged); }
void VADReading::setImagePath(const QString& value) { assign(m_imagePath, value, &VADReading::imagePathChanged); }
void VADReading::setIp(const QString& value) { assign(m_ip, value, &VADReading::ipChanged); }
void VADReading::setManufacturer(const QString& value) { assign(m_manufacturer, value, &VADReading::manufacturerChanged); }
void VADReading::setModel(const QString& value) { assign(m_model, value, &VADReading::modelChanged); }
void VADReading::setPid(const QString& value) { assign(m_pid, value, &VADReading::pidChanged); }
// Receives the plate_number attribute, which is empty when the element lacks it.
void VADReading::setPlate(const QString& value) { assign(m_plate, value, &VADReading::plateChanged); }
void VADReading::setPlateImagePath(const QString& value) { assign(m_plateImagePath, value, &VADReading::plateImagePathChanged); }
void VADReading::setPlateUtf8(const QString& value) { assign(m_plateUtf8, value, &VADReading::plateUtf8Changed); }
void VADReading::setSafeDate(const QString& value) { assign(m_safeDate, value, &VADReading::safeDateChanged); }
void VADReading::setSerial(const QString& value) { assign(m_serial, value, &VADReading::serialChanged); }
void VADReading::setSerialNumber(const QString& value) { assign(m_serialNumber, value, &VADReading::serialNumberChanged); }
void VADReading::setSoftwareVersion(const QString& value) { assign(m_softwareVersion, value, &VADReading::softwareVersionChanged); }
void VADReading::setState(const QString& value) { assign(m_state, value, &VADReading::stateChanged); }
void VADReading::setStateCode(const QString& value) { assign(m_stateCode, value, &VADReading::stateCodeChanged); }
void VADReading::setUuid(const QString& value) { assign(m_uuid, value, &VADReading::uuidChanged); }
void VADReading::setVehicleClass(const QString& value) { assign(m_vehicleClass, value, &VADReading::vehicleClassChanged); }
void VADReading::setVehicleColor(const QString& value) { assign(m_vehicleColor, value, &VADReading::vehicleColorChanged); }
void VADReading::setVehicleGenClass(const QString& value) { assign(m_vehicleGenClass, value, &VADReading::vehicleGenClassChanged); }
void VADReading::setVehicleMake(const QString& value) { assign(m_vehicleMake, value, &VADReading::vehicleMakeChanged); }
void VADReading::setVehicleModel(const QString& value) { assign(m_vehicleModel, value, &VADReading::vehicleModelChanged); }
void VADReading::setWhitelist(const QString& value) { assign(m_whitelist, value, &VADReading::whitelistChanged); }
void VADReading::setWhitelistDescription(const QString& value) { assign(m_whitelistDescription, value, &VADReading::whitelistDescriptionChanged); }
// The only QTime field; like the others, it fires localTimeChanged only when assignChanged returns
// true.
void VADReading::setLocalTime(const QTime& value) { assign(m_localTime, value, &VADReading::localTimeChanged); }
