// The budgets of simulated restore files from the sizes a file-information
// message brings: whatever the sizes, percentages, session limits and block
// sizes, the arithmetic stays defined (the sanitizers watch the float
// conversions and the sums) and a refused budget is an exception.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/datamover/qel-fakedatafile.h"
#include "common/datamover/qel-multiplefilebasedgrouping.h"
#include "common/messages/qel-fileinformationmessage.h"
#include "library/base/qel-exception.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;

    template <class T>
    T take()
    {
        T value{};
        const size_t n = size < sizeof value ? size : sizeof value;
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const int32_t percent = in.take<int8_t>();
    const uint64_t sessions = in.take<uint8_t>();
    const int64_t blockSize = in.take<int32_t>();
    const int files = in.take<uint8_t>() % 8;
    QEL_FileInformationMessage message;
    for (int i = 0; i < files; ++i) {
        const std::string name = "/d" + std::to_string(in.take<uint8_t>() % 3) + "/f" + std::to_string(i);
        message.addFile(QEL_WString(name.c_str()), 1, in.take<int64_t>(), false, 0, 0);
    }
    try {
        auto manager = QEL_FakeDataFile::createFileGroupManager(percent, sessions, blockSize);
        manager->setFileInformation(message);
        for (int i = 0; i < files; ++i) {
            const std::string name = "/d" + std::to_string(i % 3) + "/f" + std::to_string(i);
            QEL_CountedPointer<QEL_FakeDataFile::FileGroup> group = manager->getFileGroup(name, 0);
            const int rounds = in.take<uint8_t>() % 16;
            for (int r = 0; r < rounds; ++r) {
                group->nextLimit(name);
            }
            if (in.take<uint8_t>() % 2 == 0) {
                group->removeFile(name);
            }
        }
    } catch (const QEL_Exception&) {
        // A refused budget or an unknown directory: the documented answers.
    }
    return 0;
}
