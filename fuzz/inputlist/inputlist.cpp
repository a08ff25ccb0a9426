// The input lists come from the backup tools and from whoever wrote the
// list file: any bytes must read as entries or end the reading with one of
// the system's exceptions. The first byte chooses the list form (b backup,
// r restore, i inquire, d delete; anything else backup), the rest is the
// list's text. Three server entries are there for stanza lines to pick from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/driver/fuzz-catalogue.h"
#include "dravik/planner/brevikserver.h"
#include "dravik/planner/qel-para.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-nlswrapper.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-stacktracemark.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::openCatalogue();
    // The busy value of the planners is of no interest here: a registry
    // root that cannot be made lets every write fail at once (traced only),
    // instead of a synced file replacement per input.
    QEL_System::setenv("KORVANE_REGISTRY_DIR", "/dev/null/registry");
    QEL_DefaultLog::clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const char form = size > 0 ? bytes[0] : 'b';
    QEL_CountedPointer<QEL_Para> pcPlanner(new QEL_Para(QEL_WString("/profiles/init.vqm")));
    pcPlanner->setClientDir(QEL_WString("/work"));
    for (const char* pName : {"SRV1", "SRV2", "srv2"}) {
        auto pServer = std::make_unique<Brevikserver>();
        pServer->setServerName(pName, 0);
        pcPlanner->addBrevikserver(std::move(pServer));
    }
    pcPlanner->set_input_text(size > 0 ? QEL_CString(bytes + 1, size - 1) : QEL_CString());
    try {
        switch (form) {
        case 'r':
            pcPlanner->set_bi_function("restore");
            pcPlanner->readrestorefile();
            break;
        case 'i':
            pcPlanner->set_bi_function("inquire");
            pcPlanner->readinquirefile();
            break;
        case 'd':
            pcPlanner->set_bi_function("delete");
            pcPlanner->readdeletefile();
            break;
        default:
            pcPlanner->set_bi_function("backup");
            pcPlanner->readbackupfile();
            break;
        }
    } catch (const QEL_Exception&) {
    }
    return 0;
}
