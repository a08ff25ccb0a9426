#pragma once

// What the benches that link the pipeline share beside bench-support.h: the
// stand-in server's description, the storage API opened over a stand-in
// directory, and the asynchronous task in front of a storage task.

#include <cstdint>
#include <memory>

#include "bench/support/bench-support.h"
#include "common/messages/qel-serverinfo.h"
#include "common/pipeline/qel-asynctask.h"
#include "common/profiles/qel-fakemode.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "library/thread/qel-thread.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace pipebench {

inline QEL_ServerInfo serverInfo(const char* server, const char* node, const char* password)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(server));
    info.setNodeName(QEL_WString(node));
    info.setPassword(QEL_WString(password));
    info.setServerLabel(QEL_WString("STANDARD"));
    info.setServerNumber(1);
    return info;
}

// Opens the storage API over the directory's option file, its log in the
// directory's "log", with the server simulated (nothing sent) or not, and a
// session pool of four with that buffer copy mode and count of API buffers.
// The pool, the threads and the API of the previous opening end first.
inline void openApi(std::shared_ptr<QEL_ZARNSessionResouceController>& pool, const StandinDir& scratch, bool simulated,
                    const char* copyMode = "SIMPLE", int32_t buffers = 0)
{
    pool.reset();
    QEL_Thread::joinAllThreads();
    QEL_ZarnApi::shutdown();
    auto* pFake = new QEL_FakeMode();
    pFake->setEnabled(simulated);
    if (simulated) {
        pFake->setServerMode(QEL_FakeMode::DO_NOTHING);
    }
    QEL_ZarnApi::setFakeMode(pFake);
    QEL_ZarnApi::instance()->setEnvironment(QEL_WString(), QEL_WString(scratch.config.c_str()),
                                            QEL_WString((scratch.dir + "/log").c_str()));
    pool = std::make_shared<QEL_ZARNSessionResouceController>(QEL_WString(scratch.config.c_str()), 4, simulated,
                                                              QEL_WString(copyMode), buffers);
}

// The asynchronous task (queues of 256 and 512 blocks) in front of the tail.
inline QEL_CountedPointer<QEL_AsyncTask> asyncBefore(QEL_Task::Mode mode, QEL_Task* pTail)
{
    QEL_CountedPointer<QEL_AsyncTask> pcTask(new QEL_AsyncTask(std::make_shared<QEL_ThreadServicePolicy>(), mode, 256,
                                                               512, QEL_WString(u"pcQEL_AsyncTask")));
    pcTask->setSuccessor(QEL_CountedPointer<QEL_Task>(pTail));
    return pcTask;
}

}  // namespace pipebench
