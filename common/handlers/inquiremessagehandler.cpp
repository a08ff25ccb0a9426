#include "common/handlers/inquiremessagehandler.h"

#include <memory>
#include <mutex>
#include <new>

#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-outofmemoryexception.h"
#include "library/base/qel-sourcename.h"

namespace {

std::mutex listsLock;

// The lists own what they hold from their creation to the end of the
// process; the holders delete it when the process ends.
struct InquireHolder {
    std::unique_ptr<InquireMessageHandler::InquireList> list;
    ~InquireHolder()
    {
        if (list) {
            for (int32_t i = 0; i < list->size(); ++i) {
                delete list->get(i);
            }
        }
    }
};

struct FileHolder {
    std::unique_ptr<InquireMessageHandler::FileList> list;
    ~FileHolder()
    {
        if (list) {
            InquireMessageHandler::clearFileList(*list);
        }
    }
};

InquireHolder inquireHolder;
FileHolder requestHolder;
FileHolder notFoundHolder;

[[noreturn]] void outOfMemory(int32_t line)
{
    throw QEL_OutOfMemoryException(QEL_MsgString(9213, "VQM9213E", QEL_sourceName(__FILE__), line));
}

InquireMessageHandler::FileList& fileList(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(listsLock);
    if (!holder.list) {
        auto* list = new (std::nothrow) InquireMessageHandler::FileList();
        if (list == nullptr) {
            outOfMemory(__LINE__);
        }
        holder.list.reset(list);
        holder.list->setSortAlgorithm(QEL_OnlyPointer<InquireMessageHandler::FileList::SortAlgorithm>(
            new QEL_FileElementPtrSort()));
    }
    return *holder.list;
}

}  // namespace

InquireMessageHandler::InquireList& InquireMessageHandler::getInquireList()
{
    std::lock_guard<std::mutex> lock(listsLock);
    if (!inquireHolder.list) {
        auto* list = new (std::nothrow) InquireList();
        if (list == nullptr) {
            outOfMemory(__LINE__);
        }
        inquireHolder.list.reset(list);
        inquireHolder.list->setSortAlgorithm(QEL_OnlyPointer<InquireList::SortAlgorithm>(
            new QEL_ObjectDescriptionPtrSort(QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST)));
    }
    return *inquireHolder.list;
}

InquireMessageHandler::FileList& InquireMessageHandler::getRequestList()
{
    return fileList(requestHolder);
}

InquireMessageHandler::FileList& InquireMessageHandler::getNotFoundList()
{
    return fileList(notFoundHolder);
}

void InquireMessageHandler::clearFileList(FileList& list)
{
    for (int32_t i = 0; i < list.size(); ++i) {
        delete list.get(i);
    }
    list.clear();
}

void InquireMessageHandler::resetListsForTesting()
{
    InquireList& found = getInquireList();
    for (int32_t i = 0; i < found.size(); ++i) {
        delete found.get(i);
    }
    found.clear();
    clearFileList(getRequestList());
    clearFileList(getNotFoundList());
}
