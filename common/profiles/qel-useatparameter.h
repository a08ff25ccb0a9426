#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A value that applies only on some weekdays and hours, written as one line:
// the value, then optionally USE_AT with weekdays (SUN..SAT or 0..6, Sunday
// 0), FROM with a start time and TO with an end time (hours:minutes). The
// line is held as a small profile whose keywords are those parts.
//
// A window applies from FROM (inclusive) to TO (exclusive); two windows
// overlap when they meet, ends included, on a common weekday.
//
// The parameter name only names the line in messages. Copies keep it; it is
// not serialised, so an object read from a stream has its prototype's name.
class QEL_UseatParameter : public QEL_SerializableClass<QEL_UseatParameter, QEL_Profile> {
public:
    explicit QEL_UseatParameter(const QEL_CString& name = QEL_CString());
    QEL_UseatParameter(const QEL_UseatParameter& other);
    // Assigning another object raises QEL_IllegalAccessException VQM9201E.
    QEL_UseatParameter& operator=(const QEL_UseatParameter& other);
    ~QEL_UseatParameter() override;

    QEL_UseatParameter* clone() const override { return new QEL_UseatParameter(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // 0:00 to 23:59 unless FROM or TO is set; either must read as exactly
    // two numbers "h:m" (QEL_Exception VQM8398E). Hours and minutes are not
    // range-tested.
    void getTimeWindow(int32_t& fromHour, int32_t& fromMinute, int32_t& toHour, int32_t& toMinute);
    // The weekday numbers of USE_AT in order (repeats kept); empty without
    // USE_AT. VQM8368E for an unknown day name, VQM8366E outside 0..6,
    // VQM8309E for USE_AT without value.
    std::vector<int32_t> getUseAtDays();
    // Uses tm_wday, tm_hour and tm_min.
    bool isActiveAt(const std::tm& time);
    bool overlaps(QEL_UseatParameter& other);

    // What overlaps reads of one statement, each read once and only when the
    // rule asks for it, so a check of every pair of many statements reads
    // each statement once. Valid while the statement is not changed.
    class Schedule {
    public:
        explicit Schedule(QEL_UseatParameter& statement) : mStatement(statement) {}
        const std::vector<int32_t>& days();
        const std::array<int32_t, 4>& window();  // from hour, minute, to hour, minute

    private:
        QEL_UseatParameter& mStatement;
        std::optional<std::vector<int32_t>> mDays;
        std::optional<std::array<int32_t, 4>> mWindow;
    };
    // overlaps on what the two schedules give.
    static bool overlaps(Schedule& first, Schedule& second);

    const QEL_CString& getParameterName() const { return mParameterName; }

    static QEL_UseatParameter* assertClass(QEL_Serializable* object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_UseatParameter> castToUseatParameter(QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_UseatParameter";
    static constexpr int32_t kClassVersion = 1;

private:
    // hour and minute of FROM or TO; false when the keyword is not set.
    bool readTime(const QEL_CString& keyword, int32_t& hour, int32_t& minute);

    QEL_CString mParameterName;
};
