// The result lines of an inquiry are built from what the storage servers
// report (descriptions, file names, dates) and what the daemon asked for:
// any such input must either give lines or be refused with the system's
// exception, never crash or leak. Input: a first line "<i|d>[h]" (inquire or
// inquire_detail, HANA mode), then lines "F<level> <description>\t<file>",
// "R<bid>\t<file>" and "M<meta key>".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "common/datamover/qel-datamover.h"
#include "common/handlers/inquiremessagehandler.h"
#include "common/handlers/stopmessagehandler.h"
#include "fuzz/driver/fuzz-catalogue.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/thread/qel-defaultlog.h"

namespace {

QEL_WString wide(const std::string& text)
{
    return QEL_WString(QEL_CString(text.data(), text.size()));
}

std::pair<std::string, std::string> split(const std::string& text)
{
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) {
        return {text, std::string()};
    }
    return {text.substr(0, tab), text.substr(tab + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QEL_CountedPointer<QEL_DataMover> dataMover = [] {
        fuzzsupport::openCatalogue();
        QEL_DefaultLog::clear();
        return QEL_CountedPointer<QEL_DataMover>(new QEL_DataMover());
    }();
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    std::getline(input, line);
    StopMessageHandler::setFunction(QEL_WString(line.rfind('d', 0) == 0 ? u"inquire_detail" : u"inquire"));
    dataMover->setHanaMode(line.find('h') != std::string::npos);
    InquireMessageHandler::resetListsForTesting();
    while (std::getline(input, line)) {
        if (line.empty()) {
            continue;
        }
        const char kind = line[0];
        line.erase(0, 1);
        if (kind == 'F') {
            const size_t blank = line.find(' ');
            auto* object = new QEL_Object_Description();
            object->mLevel = std::atoi(line.substr(0, blank).c_str());
            const auto [description, file] = split(blank == std::string::npos ? std::string() : line.substr(blank + 1));
            object->mDescription = wide(description);
            object->mFileName = wide(file);
            std::memcpy(object->date, file.data(), std::min(file.size(), sizeof object->date));
            InquireMessageHandler::getInquireList().append(object);
        } else if (kind == 'R') {
            const auto [bid, file] = split(line);
            InquireMessageHandler::getRequestList().append(new FileElement(wide(file), wide(bid), wide("S")));
        } else if (kind == 'M') {
            InquireMessageHandler::getMetaKeyList().append(QEL_CString(line.data(), line.size()));
        }
    }
    try {
        InquireMessageHandler::printResults(dataMover->getWeakReference());
    } catch (const QEL_Exception&) {
        // Refused: a description or key of the wrong form.
    }
    InquireMessageHandler::resetListsForTesting();
    return 0;
}
