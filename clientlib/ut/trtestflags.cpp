/*
 * Holds one process-wide table of named switches and parses option lists into it. The table is
 * built on first use by table(), and its rows point at names and flags stored beside them.
 * trSetTestFlagsIn reads a list token by token and applies each token at once, through findIn and
 * setFlag, to whichever table it is given. For the process table it also updates the
 * instrumentation mask and, at the end, applies a rule that ties some flags together. The flags
 * have no lock, so setting and clearing must not overlap with readers.
 */
#include "clientlib/ut/trtestflags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/ut/trace.h"
#include "clientlib/ut/trinstrument.h"

namespace {
// The flags that the library itself reads or sets come first; the rest of
// the table's rows are reserved names that nothing reads.
const char* const kNamedFlags[] = {
    "ANSINLSREPOS",         "OEMNLSREPOS",           "OEMDISPLAY",          "OEMLOGMSGS", "ANSIINPUT",
    "CLCTIMESTAMP",         "DISABLEDIAGLOGMSGS",    "DISABLECONSISTENTRC", "INSTRUMENT", "AUDITLOGRC",
    "IGNOREPRESCHEDULECMD", "IGNOREPOSTSCHEDULECMD", "SHOWALLCONSISTENTRC",
};
constexpr int32_t kNamedCount = sizeof kNamedFlags / sizeof kNamedFlags[0];

// Owns the names, the flags and the rows that point at both. The vectors take their full size in
// the constructor and must never grow, because a reallocation would leave the pointers in rows
// dangling.
struct Table {
    std::vector<std::string> names;
    std::vector<trTestFlag> flags;
    std::vector<trTestFlagRow> rows;

    Table() : names(TR_TEST_FLAG_COUNT), flags(TR_TEST_FLAG_COUNT), rows(TR_TEST_FLAG_COUNT + 1)
    {
        for (int32_t i = 0; i < TR_TEST_FLAG_COUNT; ++i) {
            if (i < kNamedCount)
                names[i] = kNamedFlags[i];
            else {
                // Numbered by position plus one: index 13, the first after the 13 named flags,
                // becomes RESERVEDTF014 and the last becomes RESERVEDTF722.
                char name[32];
                std::snprintf(name, sizeof name, "RESERVEDTF%03d", i + 1);
                names[i] = name;
            }
            flags[i] = trTestFlag{0, 0, nullptr};
            rows[i] = trTestFlagRow{names[i].c_str(), &flags[i]};
        }
        rows[TR_TEST_FLAG_COUNT] = trTestFlagRow{"", nullptr};
    }
    ~Table()
    {
        for (trTestFlag& flag : flags)
            std::free(flag.text);
    }
};

Table& table()
{
    static Table instance;
    return instance;
}

trTestFlag* findIn(trTestFlagRow* pTable, const char* name)
{
    for (trTestFlagRow* pRow = pTable; pRow->name != nullptr && pRow->name[0] != 0; ++pRow)
        if (std::strcmp(pRow->name, name) == 0)
            return pRow->flag;
    return nullptr;
}

// Replaces the whole state of the flag, so a repeated name keeps only its last value or text. The
// old text is freed before the new one is copied, so pText must not point at the flag's own text.
void setFlag(trTestFlag* pFlag, int32_t value, const char* pText)
{
    pFlag->on = 1;
    pFlag->value = value;
    std::free(pFlag->text);
    pFlag->text = pText == nullptr ? nullptr : strdup(pText);
}

void clearFlag(trTestFlag* pFlag)
{
    pFlag->on = 0;
    pFlag->value = 0;
    std::free(pFlag->text);
    pFlag->text = nullptr;
}

// Bounds a name and a quoted text; a text of this length, together with the longest table name,
// still fits the line buffer of trPrintTestFlags.
constexpr size_t kMaxToken = 6255;
}  // namespace

trTestFlagRow* trTestFlagTable()
{
    return table().rows.data();
}

trTestFlag* trGetTestFlag(const char* name)
{
    return name == nullptr ? nullptr : findIn(trTestFlagTable(), name);
}

int32_t trTestFlagOn(const char* name)
{
    trTestFlag* pFlag = trGetTestFlag(name);
    return pFlag != nullptr && pFlag->on != 0;
}

int32_t trTestFlagValue(const char* name)
{
    trTestFlag* pFlag = trGetTestFlag(name);
    return pFlag == nullptr ? 0 : pFlag->value;
}

void trClearTestFlags()
{
    for (trTestFlag& flag : table().flags)
        clearFlag(&flag);
    trSetInstrumentMask(0);
}

int32_t trSetTestFlags(const char* list)
{
    return trSetTestFlagsIn(list, trTestFlagTable());
}

int32_t trSetTestFlagsIn(const char* list, trTestFlagRow* pTable)
{
    if (list == nullptr || pTable == nullptr)
        return 0;
    const char* p = list;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0)
            break;
        // NAME, up to a blank or ':'.
        std::string name;
        while (*p != 0 && *p != ' ' && *p != '\t' && *p != ':') {
            char c = *p++;
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            name += c;
        }
        if (name.size() > kMaxToken)
            return -1;
        bool haveValue = false;
        int32_t value = 0;
        bool haveText = false;
        std::string text;
        if (*p == ':') {
            ++p;
            if (*p >= '0' && *p <= '9') {
                int64_t number = 0;
                while (*p >= '0' && *p <= '9') {
                    number = number * 10 + (*p++ - '0');
                    // Checked after every digit, so the 64-bit number cannot overflow: 2147483647
                    // passes and 2147483648 is refused.
                    if (number > INT32_MAX)
                        return -1;
                }
                if (*p != 0 && *p != ' ' && *p != '\t')
                    return -1;
                haveValue = true;
                value = static_cast<int32_t>(number);
            } else if (*p == '"' || *p == '\'') {
                char quote = *p++;
                while (*p != 0 && *p != quote)
                    text += *p++;
                if (*p != quote || text.size() > kMaxToken)
                    return -1;
                ++p;
                if (*p != 0 && *p != ' ' && *p != '\t')
                    return -1;
                haveText = true;
            } else
                return -1;
        }
        if (name == "ALL") {
            // A value given with ALL is parsed but not stored. In the process table ALL also turns
            // on DISABLECONSISTENTRC, so the rule after the loop switches SHOWALLCONSISTENTRC off
            // again.
            for (trTestFlagRow* pRow = pTable; pRow->name != nullptr && pRow->name[0] != 0; ++pRow)
                setFlag(pRow->flag, 0, nullptr);
            continue;
        }
        trTestFlag* pFlag = findIn(pTable, name.c_str());
        if (pFlag == nullptr)
            return -1;
        if (name == "INSTRUMENT") {
            // The value names instrumentation categories; the flag itself
            // keeps neither value nor text.
            setFlag(pFlag, 0, nullptr);
            // The mask is shared by the whole process, so a caller's own table must not change it.
            // INSTRUMENT:5 selects bits 1 and 4, Client detail and DB Operations.
            if (pTable == trTestFlagTable())
                trSetInstrumentMask(haveValue ? static_cast<uint32_t>(value) : 0);
            continue;
        }
        setFlag(pFlag, haveValue ? value : 0, haveText ? text.c_str() : nullptr);
    }
    // Reached only when the whole list parsed. It looks at the flag itself, so it also applies
    // when an earlier call switched that flag on.
    if (pTable == trTestFlagTable() && trTestFlagOn("DISABLECONSISTENTRC")) {
        setFlag(trGetTestFlag("IGNOREPRESCHEDULECMD"), 0, nullptr);
        setFlag(trGetTestFlag("IGNOREPOSTSCHEDULECMD"), 0, nullptr);
        clearFlag(trGetTestFlag("SHOWALLCONSISTENTRC"));
    }
    return 0;
}

void trPrintTestFlags()
{
    if (!trIsActive())
        return;
    trWriteRaw("Current testflags enabled: \n");
    for (trTestFlagRow* pRow = trTestFlagTable(); pRow->name[0] != 0; ++pRow) {
        const trTestFlag* pFlag = pRow->flag;
        if (!pFlag->on)
            continue;
        char line[6400];
        // This flag holds no value of its own, so its names come from the mask; mask 5 prints as
        // INSTRUMENT:DETAIL DBOPS.
        if (std::strcmp(pRow->name, "INSTRUMENT") == 0) {
            char names[100];
            trInstrumentShortNames(trInstrumentMask(), names, sizeof names);
            std::snprintf(line, sizeof line, "%s:%s\n", pRow->name, names);
        } else if (pFlag->value != 0)
            std::snprintf(line, sizeof line, "%s:%d\n", pRow->name, pFlag->value);
        else if (pFlag->text != nullptr)
            std::snprintf(line, sizeof line, "%s:%s\n", pRow->name, pFlag->text);
        else
            std::snprintf(line, sizeof line, "%s\n", pRow->name);
        trWriteRaw(line);
    }
}

void trPrintTestTable()
{
    std::string out = "Test Class Table:\n";
    bool first = true;
    for (trTestFlagRow* pRow = trTestFlagTable(); pRow->name[0] != 0; ++pRow) {
        if (!first)
            out += ", ";
        out += pRow->name;
        first = false;
    }
    out += "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}
