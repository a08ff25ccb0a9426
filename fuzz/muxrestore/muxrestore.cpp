// A multiplexed restore reads the mux index and sequence of every stored
// block: any stored headers must be handed to their inputs, dropped, or end
// the inputs with a library exception. The first byte picks which of four
// inputs exist; the rest is cut into stored blocks of 20 header bytes and 4
// payload bytes (at most 40, so no input queue fills while another is read).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/driver/fuzz-catalogue.h"
#include "fuzz/driver/fuzz-inlinepolicy.h"
#include "fuzz/driver/fuzz-storedblocks.h"
#include "common/pipeline/qel-muxintask.h"
#include "common/pipeline/qel-muxtask.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/thread/qel-thread.h"

namespace {

constexpr uint32_t kPayload = 4;
constexpr size_t kMaxBlocks = 40;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint32_t present = data[0] % 15u + 1u;
    QEL_CountedPointer<QEL_MuxTask> pcMux;
    try {
        auto* pStore = new fuzzsupport::StoredBlocks();
        QEL_CountedPointer<QEL_Task> pcStore(pStore);
        pStore->cut(data, size, 1, kPayload, kMaxBlocks);
        // The dispatcher runs on this thread when the first input starts and
        // deals every stored block out before it returns: the queues hold
        // them all, and the order of the dealing is the same on every run.
        pcMux = new QEL_MuxTask(std::make_shared<fuzzsupport::InlinePolicy>(), 4, QEL_Task::RESTORE, 1024, 2048,
                                QEL_WString(u"pcQEL_MuxTask"));
        pcMux->setSuccessor(pcStore);
        std::vector<QEL_CountedPointer<QEL_MuxInTask>> inputs;
        for (uint64_t index = 0; index < 4; ++index) {
            if ((present & (1u << index)) != 0) {
                inputs.push_back(pcMux->getInput(index));
            }
        }
        for (auto& pcInput : inputs) {
            pcInput->start();
        }
        for (auto& pcInput : inputs) {
            try {
                while (pcInput->read().get() != nullptr) {
                }
                pcInput->abort(true);
            } catch (const QEL_Exception&) {
                // A refused block ends its input (and, past the bound, all).
            }
        }
    } catch (const QEL_Exception&) {
    }
    if (pcMux.get() != nullptr) {
        // The dispatcher thread has ended before the objects go.
        pcMux->releaseResource();
    }
    pcMux = nullptr;
    QEL_Thread::joinAllThreads();
    return 0;
}
