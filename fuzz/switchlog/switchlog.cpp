// The switch log that the SAP tool writes for trevle: whatever it holds,
// the answer is success, no answer or error; success only with a
// "#SUCCESS" line and no "#ERROR" line; and the lines shown to the operator
// are exactly the other lines, byte for byte, followed by one line feed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-privatedirectory.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-logwriter.h"
#include "trevle/frontend/qel-fileonlinehandler.h"

namespace {

class ShownText : public QEL_LogWriter {
public:
    ShownText() : QEL_LogWriter(QEL_WString("VQM"), 4) {}
    void info(const QEL_MsgString& message) override { record(message); }
    void warning(const QEL_MsgString& message) override { record(message); }
    void error(const QEL_MsgString& message) override { record(message); }
    std::string mText;

private:
    void record(const QEL_MsgString& message)
    {
        const QEL_CString text = message.getText().toAscii();
        mText.append(text.data(), text.length());
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    fuzzsupport::makePrivateDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = (fuzzsupport::privateDirectory() / "switch.log").string();
    const std::string log(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << log;

    // What the rule says: every line (the last may lack its line feed).
    bool success = false;
    bool error = false;
    std::string expected;
    for (size_t begin = 0; begin < log.size();) {
        size_t end = log.find('\n', begin);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(begin, end - begin);
        if (line.compare(0, 8, "#SUCCESS") == 0) {
            success = true;
        } else if (line.compare(0, 6, "#ERROR") == 0) {
            error = true;
        } else {
            expected += line;
        }
        begin = end;
    }
    expected += "\n";

    auto writer = std::make_shared<ShownText>();
    QEL_DefaultLog::clear();
    QEL_DefaultLog::create(writer);
    const int32_t state = QEL_FileOnlineHandler::readAnswer(QEL_CString(path.c_str()));
    QEL_DefaultLog::clear();
    const int32_t rule = error ? 2 : (success ? 0 : 1);
    if (state != rule) {
        std::abort();
    }
    // Texts are widened and narrowed again: only 7-bit text keeps its bytes.
    bool ascii = true;
    for (unsigned char c : log) {
        ascii = ascii && c != 0 && c < 0x80;
    }
    if (ascii && writer->mText != expected) {
        std::abort();
    }
    return 0;
}
