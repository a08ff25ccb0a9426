/*
 * Keeps the process-wide creator that turns a kind into an application object, starting with the
 * RMAN one.
 */
#include "mmapi/qel-sbtapplication.h"

#include <atomic>

#include "mmapi/qel-rmanapplication.h"

namespace {

QEL_SbtApplication* createRmanApplication(QEL_SbtApplication::Kind /*kind*/)
{
    return new QEL_RMANApplication();
}

std::atomic<QEL_SbtApplication::Creator> creator{createRmanApplication};

}  // namespace

QEL_SbtApplication::~QEL_SbtApplication() = default;

void QEL_SbtApplication::setCreator(Creator pCreator)
{
    // Null puts the RMAN creator back, so create never calls through a null pointer.
    creator.store(pCreator != nullptr ? pCreator : createRmanApplication);
}

std::unique_ptr<QEL_SbtApplication> QEL_SbtApplication::create(Kind kind)
{
    return std::unique_ptr<QEL_SbtApplication>(creator.load()(kind));
}
