// Format texts reach the printf engines from repository files and catalogue
// sources: any byte string must parse, check and format within its bounds,
// with inserts of known kinds (a format read from a file never sees a
// va_list of the caller's choosing).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clientlib/nls/nlfile.h"
#include "clientlib/nls/nlformat.h"
#include "clientlib/nls/nlprintf.h"

namespace {

class StringSink : public nlFormatSink {
public:
    explicit StringSink(size_t limit) : nlFormatSink(limit) {}
    std::u16string text;

protected:
    void writeNarrow(const char* t, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            text.push_back(nlWidenByte(t[i]));
    }
    void writeWide(const char16_t* t, size_t count) override { text.append(t, count); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the output limit, so cuts land everywhere.
    size_t limit = size > 0 ? 1 + data[0] * 8 : 64;
    const char* format = reinterpret_cast<const char*>(data);

    // The repository formatter: checked, then formatted from known inserts.
    size_t bad = 0;
    (void)nlCheckFormat(format, size, &bad);
    const nlInsertValue values[] = {
        {nlValueKind::Text, false, 0, 0, "text\xE2\x82\xAC", nullptr},
        {nlValueKind::Int32, false, 300, 0, nullptr, nullptr},
        {nlValueKind::WideText, false, 0, 0, nullptr, u"w\U0001F600"},
        {nlValueKind::Double, false, 0, 1e300, nullptr, nullptr},
        {nlValueKind::Int64, false, INT64_MIN, 0, nullptr, nullptr},
        {nlValueKind::Int32, false, INT32_MIN, 0, nullptr, nullptr},
    };
    nlValueSource source(values, sizeof values / sizeof values[0]);
    StringSink sink(limit);
    (void)nlFormatDirect(sink, format, size, source);

    // The library's printf parser over the same text, terminated: every spec
    // it finds, and the wide-format marking that rewrites specs.
    std::string terminated(format, size);
    for (size_t i = 0; i < terminated.size(); ++i) {
        if (terminated[i] != '%')
            continue;
        nlFormatSpec spec = nlParseFormatSpec(terminated.c_str() + i + 1);
        (void)nlFormatArgKind(spec, false);
        (void)nlFormatArgKind(spec, true);
        i += spec.consumed;
    }
    std::u16string wide;
    for (char c : terminated)
        wide.push_back(nlWidenByte(c));
    char16_t* marked = nlWideFormat(size > 1 ? data[1] * 0x01010101u : 0xFFFFFFFFu, wide.c_str());
    std::free(marked);
    return 0;
}
