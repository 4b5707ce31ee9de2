/*
 * Stores a flat set of values, each with a const getter that returns a copy, a setter that takes
 * the new value, and a notify signal with no arguments named after it. Code that decodes camera
 * data writes through the setters. Listeners connect to the signals and then read the getters,
 * because no signal carries the value. The values are grouped by type: doubles, date-times, ints,
 * 64-bit sizes, one list of ints, strings and one time of day. Every field starts at zero or at
 * Qt's null or empty default, so a reading that never arrived looks like zeros, invalid dates and
 * empty strings.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

// Everything the plate camera has reported: its device information and the latest plate reading.
// A passive record; each setter signals only a real change.
class VADReading : public QObject {
    Q_OBJECT
public:
    // Takes only the parent, so every field starts at its in-class default. With a parent set,
    // Qt's object tree deletes this object together with that parent.
    explicit VADReading(QObject* parent = nullptr);

    // Doubles are returned exactly as stored. A field that was never set reads 0.0, and the
    // interface gives no way to tell that apart from a reported zero.
    double absConfidence() const { return m_absConfidence; }
    double absoluteBottom() const { return m_absoluteBottom; }
    double absoluteLeft() const { return m_absoluteLeft; }
    double absoluteRight() const { return m_absoluteRight; }
    double absoluteTop() const { return m_absoluteTop; }
    double charHeight() const { return m_charHeight; }
    double confidence() const { return m_confidence; }
    double latitude() const { return m_latitude; }
    double latitudeMin() const { return m_latitudeMin; }
    double longitude() const { return m_longitude; }
    double longitudeMin() const { return m_longitudeMin; }
    double processingTime() const { return m_processingTime; }

    // Each call returns a copy. Before any setter runs these are default-constructed QDateTime
    // values whose isValid() is false, so readers should test validity rather than compare against
    // some fixed date.
    QDateTime date() const { return m_date; }
    QDateTime localDate() const { return m_localDate; }
    QDateTime localDateYMD() const { return m_localDateYMD; }
    QDateTime utcDate() const { return m_utcDate; }

    // Ints read 0 until set. The time parts, year through millisecond, live in their own fields
    // apart from the QDateTime fields above, so a reader wanting a full timestamp must choose
    // which of the two to trust.
    int bottom() const { return m_bottom; }
    int buildNumber() const { return m_buildNumber; }
    int day() const { return m_day; }
    int direction() const { return m_direction; }
    int dWellTime() const { return m_dWellTime; }
    int height() const { return m_height; }
    int hour() const { return m_hour; }
    int left() const { return m_left; }
    int millisecond() const { return m_millisecond; }
    int minute() const { return m_minute; }
    int month() const { return m_month; }
    int multiPlate() const { return m_multiPlate; }
    int pending() const { return m_pending; }
    int right() const { return m_right; }
    int roiId() const { return m_roiId; }
    int second() const { return m_second; }
    int sha1() const { return m_sha1; }
    int signalEd() const { return m_signalEd; }
    int tag() const { return m_tag; }
    int top() const { return m_top; }
    int vehicleAbsSpeed() const { return m_vehicleAbsSpeed; }
    int vehicleAccess() const { return m_vehicleAccess; }
    int vehicleSpeed() const { return m_vehicleSpeed; }
    int width() const { return m_width; }
    int year() const { return m_year; }

    // These sizes are 64-bit, so counts above INT_MAX (about 2.1 billion) still fit. Each starts
    // at 0.
    qint64 jpegSize() const { return m_jpegSize; }
    qint64 overviewJpegSize() const { return m_overviewJpegSize; }
    qint64 plateJpegSize() const { return m_plateJpegSize; }

    // Returns the whole list by value, empty by default. The getter offers no in-place access, so
    // changing any entry means building a new list and passing it to setCharConfidence.
    QList<int> charConfidence() const { return m_charConfidence; }

    // Strings start as null QString values, so isEmpty() is true for each one until a setter
    // stores text.
    QString blacklist() const { return m_blacklist; }
    QString blacklistDescription() const { return m_blacklistDescription; }
    QString category() const { return m_category; }
    QString country() const { return m_country; }
    QString countryCode() const { return m_countryCode; }
    QString directionStr() const { return m_directionStr; }
    QString directionStr2() const { return m_directionStr2; }
    QString directionStr3() const { return m_directionStr3; }
    QString epoch() const { return m_epoch; }
    QString firmwareVersion() const { return m_firmwareVersion; }
    QString formatted() const { return m_formatted; }
    QString id() const { return m_id; }
    QString imageId() const { return m_imageId; }
    QString imagePath() const { return m_imagePath; }
    QString ip() const { return m_ip; }
    QString manufacturer() const { return m_manufacturer; }
    QString model() const { return m_model; }
    QString pid() const { return m_pid; }
    QString plate() const { return m_plate; }
    QString plateImagePath() const { return m_plateImagePath; }
    QString plateUtf8() const { return m_plateUtf8; }
    QString safeDate() const { return m_safeDate; }
    QString serial() const { return m_serial; }
    QString serialNumber() const { return m_serialNumber; }
    QString softwareVersion() const { return m_softwareVersion; }
    QString state() const { return m_state; }
    QString stateCode() const { return m_stateCode; }
    QString uuid() const { return m_uuid; }
    QString vehicleClass() const { return m_vehicleClass; }
    QString vehicleColor() const { return m_vehicleColor; }
    QString vehicleGenClass() const { return m_vehicleGenClass; }
    QString vehicleMake() const { return m_vehicleMake; }
    QString vehicleModel() const { return m_vehicleModel; }
    QString whitelist() const { return m_whitelist; }
    QString whitelistDescription() const { return m_whitelistDescription; }

    // A default QTime is null, so isValid() is false for localTime() until it is set.
    QTime localTime() const { return m_localTime; }

    // Setters return nothing. A listener learns of a new value only through the matching signal in
    // the list below.
    void setAbsConfidence(double value);
    void setAbsoluteBottom(double value);
    void setAbsoluteLeft(double value);
    void setAbsoluteRight(double value);
    void setAbsoluteTop(double value);
    void setCharHeight(double value);
    void setConfidence(double value);
    void setLatitude(double value);
    void setLatitudeMin(double value);
    void setLongitude(double value);
    void setLongitudeMin(double value);
    void setProcessingTime(double value);

    // Taken by const reference, so the caller's QDateTime is only read during the call.
    void setDate(const QDateTime& value);
    void setLocalDate(const QDateTime& value);
    void setLocalDateYMD(const QDateTime& value);
    void setUtcDate(const QDateTime& value);

    // Each of these has a same-named int getter and a signal of the form nameChanged, for example
    // setHour pairs with hour() and hourChanged().
    void setBottom(int value);
    void setBuildNumber(int value);
    void setDay(int value);
    void setDirection(int value);
    void setDWellTime(int value);
    void setHeight(int value);
    void setHour(int value);
    void setLeft(int value);
    void setMillisecond(int value);
    void setMinute(int value);
    void setMonth(int value);
    void setMultiPlate(int value);
    void setPending(int value);
    void setRight(int value);
    void setRoiId(int value);
    void setSecond(int value);
    void setSha1(int value);
    void setSignalEd(int value);
    void setTag(int value);
    void setTop(int value);
    void setVehicleAbsSpeed(int value);
    void setVehicleAccess(int value);
    void setVehicleSpeed(int value);
    void setWidth(int value);
    void setYear(int value);

    // The parameter is qint64 to match the field, so a caller holding a 64-bit size passes it
    // without narrowing.
    void setJpegSize(qint64 value);
    void setOverviewJpegSize(qint64 value);
    void setPlateJpegSize(qint64 value);

    // The list is replaced as a whole. To change one entry, copy it from charConfidence(), edit
    // the copy, then pass it back.
    void setCharConfidence(const QList<int>& value);

    // Strings come in by const reference. Empty and null strings are both accepted by this
    // signature.
    void setBlacklist(const QString& value);
    void setBlacklistDescription(const QString& value);
    void setCategory(const QString& value);
    void setCountry(const QString& value);
    void setCountryCode(const QString& value);
    void setDirectionStr(const QString& value);
    void setDirectionStr2(const QString& value);
    void setDirectionStr3(const QString& value);
    void setEpoch(const QString& value);
    void setFirmwareVersion(const QString& value);
    void setFormatted(const QString& value);
    void setId(const QString& value);
    void setImageId(const QString& value);
    void setImagePath(const QString& value);
    void setIp(const QString& value);
    void setManufacturer(const QString& value);
    void setModel(const QString& value);
    void setPid(const QString& value);
    void setPlate(const QString& value);
    void setPlateImagePath(const QString& value);
    void setPlateUtf8(const QString& value);
    void setSafeDate(const QString& value);
    void setSerial(const QString& value);
    void setSerialNumber(const QString& value);
    void setSoftwareVersion(const QString& value);
    void setState(const QString& value);
    void setStateCode(const QString& value);
    void setUuid(const QString& value);
    void setVehicleClass(const QString& value);
    void setVehicleColor(const QString& value);
    void setVehicleGenClass(const QString& value);
    void setVehicleMake(const QString& value);
    void setVehicleModel(const QString& value);
    void setWhitelist(const QString& value);
    void setWhitelistDescription(const QString& value);

    // A time of day with no date attached, separate from localDate() and the other date-time
    // fields.
    void setLocalTime(const QTime& value);

signals:
    // Every signal here takes no arguments, so a connected slot must call the matching getter to
    // see the new value. Each name is the getter's name followed by Changed.
    void absConfidenceChanged();
    void absoluteBottomChanged();
    void absoluteLeftChanged();
    void absoluteRightChanged();
    void absoluteTopChanged();
    void charHeightChanged();
    void confidenceChanged();
    void latitudeChanged();
    void latitudeMinChanged();
    void longitudeChanged();
    void longitudeMinChanged();
    void processingTimeChanged();

    // One signal per date-time field. A slot that needs both local and UTC values reads both
    // getters itself.
    void dateChanged();
    void localDateChanged();
    void localDateYMDChanged();
    void utcDateChanged();

    // One signal per int field, so a listener interested in the full time must connect to each
    // part's signal separately, for example year through millisecond.
    void bottomChanged();
    void buildNumberChanged();
    void dayChanged();
    void directionChanged();
    void dWellTimeChanged();
    void heightChanged();
    void hourChanged();
    void leftChanged();
    void millisecondChanged();
    void minuteChanged();
    void monthChanged();
    void multiPlateChanged();
    void pendingChanged();
    void rightChanged();
    void roiIdChanged();
    void secondChanged();
    void sha1Changed();
    void signalEdChanged();
    void tagChanged();
    void topChanged();
    void vehicleAbsSpeedChanged();
    void vehicleAccessChanged();
    void vehicleSpeedChanged();
    void widthChanged();
    void yearChanged();

    // Notify for the three 64-bit size fields.
    void jpegSizeChanged();
    void overviewJpegSizeChanged();
    void plateJpegSizeChanged();

    // A single signal covers the whole list. No index of a changed entry is given, so listeners
    // re-read charConfidence() in full.
    void charConfidenceChanged();

    // One signal per string field, following the same getter-plus-Changed naming as the others.
    void blacklistChanged();
    void blacklistDescriptionChanged();
    void categoryChanged();
    void countryChanged();
    void countryCodeChanged();
    void directionStrChanged();
    void directionStr2Changed();
    void directionStr3Changed();
    void epochChanged();
    void firmwareVersionChanged();
    void formattedChanged();
    void idChanged();
    void imageIdChanged();
    void imagePathChanged();
    void ipChanged();
    void manufacturerChanged();
    void modelChanged();
    void pidChanged();
    void plateChanged();
    void plateImagePathChanged();
    void plateUtf8Changed();
    void safeDateChanged();
    void serialChanged();
    void serialNumberChanged();
    void softwareVersionChanged();
    void stateChanged();
    void stateCodeChanged();
    void uuidChanged();
    void vehicleClassChanged();
    void vehicleColorChanged();
    void vehicleGenClassChanged();
    void vehicleMakeChanged();
    void vehicleModelChanged();
    void whitelistChanged();
    void whitelistDescriptionChanged();

    // Notify for localTime(), the only QTime field.
    void localTimeChanged();

private:
    // Helper taking a field by reference, the candidate value of the same type T, and a pointer to
    // a VADReading member function with no arguments. That pointer type matches every signal
    // declared above, so one template can serve each field type and signal pair.
    template <typename T>
    void assign(T& field, const T& value, void (VADReading::*changed)());

    // In-class initialisers set every numeric field to zero, so the constructor needs no
    // initialiser list for them.
    double m_absConfidence = 0;
    double m_absoluteBottom = 0;
    double m_absoluteLeft = 0;
    double m_absoluteRight = 0;
    double m_absoluteTop = 0;
    double m_charHeight = 0;
    double m_confidence = 0;
    double m_latitude = 0;
    double m_latitudeMin = 0;
    double m_longitude = 0;
    double m_longitudeMin = 0;
    double m_processingTime = 0;

    // No initialiser is needed: QDateTime's default constructor already gives an invalid value.
    QDateTime m_date;
    QDateTime m_localDate;
    QDateTime m_localDateYMD;
    QDateTime m_utcDate;

    // All ints start at 0, which is also what the getters report for a reading that has not
    // arrived.
    int m_bottom = 0;
    int m_buildNumber = 0;
    int m_day = 0;
    int m_direction = 0;
    int m_dWellTime = 0;
    int m_height = 0;
    int m_hour = 0;
    int m_left = 0;
    int m_millisecond = 0;
    int m_minute = 0;
    int m_month = 0;
    int m_multiPlate = 0;
    int m_pending = 0;
    int m_right = 0;
    int m_roiId = 0;
    int m_second = 0;
    int m_sha1 = 0;
    int m_signalEd = 0;
    int m_tag = 0;
    int m_top = 0;
    int m_vehicleAbsSpeed = 0;
    int m_vehicleAccess = 0;
    int m_vehicleSpeed = 0;
    int m_width = 0;
    int m_year = 0;

    // Zero until set, like the other numeric fields.
    qint64 m_jpegSize = 0;
    qint64 m_overviewJpegSize = 0;
    qint64 m_plateJpegSize = 0;

    // Empty list by default.
    QList<int> m_charConfidence;

    // Default-constructed, so each one is a null QString until assigned.
    QString m_blacklist;
    QString m_blacklistDescription;
    QString m_category;
    QString m_country;
    QString m_countryCode;
    QString m_directionStr;
    QString m_directionStr2;
    QString m_directionStr3;
    QString m_epoch;
    QString m_firmwareVersion;
    QString m_formatted;
    QString m_id;
    QString m_imageId;
    QString m_imagePath;
    QString m_ip;
    QString m_manufacturer;
    QString m_model;
    QString m_pid;
    QString m_plate;
    QString m_plateImagePath;
    QString m_plateUtf8;
    QString m_safeDate;
    QString m_serial;
    QString m_serialNumber;
    QString m_softwareVersion;
    QString m_state;
    QString m_stateCode;
    QString m_uuid;
    QString m_vehicleClass;
    QString m_vehicleColor;
    QString m_vehicleGenClass;
    QString m_vehicleMake;
    QString m_vehicleModel;
    QString m_whitelist;
    QString m_whitelistDescription;

    // Default-constructed, so null and invalid until assigned.
    QTime m_localTime;
};
