/*
 * Turns the values of a planner's progress events into line-based text records. Each public
 * builder except whole fills a local Lines object, whose constructor writes the kind and version,
 * and then adds the fields in the order in which the reader expects them. Closing the object with
 * end yields the finished string. Nothing is kept between calls, so the order of the add calls is
 * the whole definition of a record's layout.
 */
#include "dravik/planner/qel-perfrecord.h"

#include <cstdio>

#include "library/base/qel-system.h"

namespace {

// One record under construction.
class Lines {
public:
    explicit Lines(const char* pKind, const char* pVersion)
    {
        add(pKind);
        add(pVersion);
    }
    Lines& add(const char* pText)
    {
        mText.append(pText);
        mText.push_back('\n');
        return *this;
    }
    Lines& add(const std::string& text)
    {
        mText.append(text);
        mText.push_back('\n');
        return *this;
    }
    Lines& add(const QEL_CString& text)
    {
        mText.append(text.data(), text.length());
        mText.push_back('\n');
        return *this;
    }
    // The numeric and wide overloads convert first and then use a text overload, so the line feed
    // is added in one place per text type. A uint64_t has no exact match here and would be
    // ambiguous, so convert it with std::to_string before adding it.
    Lines& add(const QEL_WString& text) { return add(text.toAscii()); }
    Lines& add(int64_t value) { return add(std::to_string(value)); }
    Lines& add(int32_t value) { return add(std::to_string(value)); }
    Lines& add(uint32_t value) { return add(std::to_string(value)); }
    // Adds the empty line that closes the record and moves the text out. It has to be the last
    // call on the object, because the string left behind has no specified content.
    std::string end()
    {
        mText.push_back('\n');
        return std::move(mText);
    }

private:
    std::string mText;
};

std::string seconds3(double seconds)
{
    char buffer[QEL_System::DECIMAL3_BUFFER_SIZE];
    QEL_System::formatDecimal3(buffer, seconds);
    return std::string(buffer);
}

}  // namespace

// No exponent is ever written, so 1e6 gives "1000000". In the default rounding mode ties go to the
// even neighbour: 2.5 gives "2" and 3.5 gives "4".
std::string QEL_PerfRecord::whole(double value)
{
    // 320 bytes hold "%.0f" of any double (at most 309 digits and a sign).
    char buffer[QEL_System::DECIMAL3_BUFFER_SIZE];
    std::snprintf(buffer, sizeof(buffer), "%.0f", value);
    return std::string(buffer);
}

std::string QEL_PerfRecord::stat(const Stat& fields)
{
    Lines lines("stat", "1.3");
    // A missing sid is replaced by a word, so this line is not blank like the one that ends a
    // record.
    if (fields.sid.isEmpty()) {
        lines.add("no_Sid");
    } else {
        lines.add(fields.sid);
    }
    lines.add(fields.mode)
        .add(fields.application)
        .add(kVersion)
        .add(fields.pBackupKind)
        .add(fields.pOnline)
        .add(fields.pRequest)
        .add(fields.bid)
        .add(fields.startTime)
        .add(fields.compression ? "on" : "off")
        .add(whole(fields.totalSize))
        .add(fields.sessions)
        .add(fields.multiplexing)
        .add(fields.numFiles);
    // Two lines per file. The count written just before comes from numFiles and not from the size
    // of this list, so the caller has to keep the two in step.
    for (const StatFile& file : fields.files) {
        lines.add(file.name).add(whole(file.size));
    }
    lines.add(fields.profile);
    if (fields.simulation) {
        lines.add(fields.diskValue).add(fields.serverValue).add(fields.networkValue);
    } else {
        // Three lines are written in either case, which keeps the line count the same. The real
        // values are unsigned, so "-1" cannot be mistaken for one of them.
        lines.add("-1").add("-1").add("-1");
    }
    return lines.end();
}

std::string QEL_PerfRecord::agentinfoStart(int32_t session, int64_t seconds, const QEL_WString& name,
                                           const std::vector<int32_t>& indexes)
{
    Lines lines("agentinfo", "1.2");
    lines.add(session).add("start").add(seconds).add(name);
    // No count precedes the indexes; the list simply runs up to the empty line. An empty list
    // leaves the name as the last field.
    for (int32_t index : indexes) {
        lines.add(index);
    }
    return lines.end();
}

std::string QEL_PerfRecord::agentinfoStop(int32_t session)
{
    return Lines("agentinfo", "1.0").add(session).add("stop").end();
}

std::string QEL_PerfRecord::fileinfo(const QEL_WString& name, int32_t id)
{
    return Lines("fileinfo", "1.2").add(name).add(id).add("-1").end();
}

// The last three numbers share one line: 10, 20 and 30 become "10#20#30".
std::string QEL_PerfRecord::file(int32_t session, double seconds, int32_t index, double processed, double compressed,
                                 uint64_t first, uint64_t second, uint64_t third)
{
    return Lines("file", "1.3")
        .add(session)
        .add(seconds3(seconds))
        .add(index)
        .add(whole(processed))
        .add(whole(compressed))
        .add(std::to_string(first) + "#" + std::to_string(second) + "#" + std::to_string(third))
        .end();
}

// Has the same eight lines as a record from file, with -1 in place of each amount, so a change to
// the layout of one must be made in the other too.
std::string QEL_PerfRecord::fileEnd(int32_t session, double seconds, int32_t index)
{
    return Lines("file", "1.3")
        .add(session)
        .add(seconds3(seconds))
        .add(index)
        .add("-1")
        .add("-1")
        .add("-1#-1#-1")
        .end();
}

std::string QEL_PerfRecord::dyn(int32_t saved, double bytes, int64_t remaining, const std::vector<int32_t>& indexes)
{
    Lines lines("dyn", "1.0");
    lines.add(saved).add(whole(bytes)).add(remaining);
    for (int32_t index : indexes) {
        lines.add(index);
    }
    return lines.end();
}

std::string QEL_PerfRecord::dynWithoutCounts()
{
    return Lines("dyn", "1.0").end();
}

std::string QEL_PerfRecord::info(int32_t session, const QEL_CString& localTime, const QEL_WString& text)
{
    return Lines("info", "1.0").add(session).add(localTime).add(text).end();
}

// For 12 seconds and return code 0 the text is "fin", "1.0", "12", "0" and an empty line.
std::string QEL_PerfRecord::fin(int64_t seconds, int32_t rc)
{
    return Lines("fin", "1.0").add(seconds).add(rc).end();
}
