#pragma once

// The backup road against the stand-in daemon over a stand-in storage root:
// a data mover with the handlers installed, a file access handler that
// records what it is told, and the data files behind the file services
// replaceable, so a test can fail a read or watch which files are opened.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/datamover/qel-datafile.h"
#include "common/datamover/qel-datamover.h"
#include "common/datamover/qel-trevlesessionfactory.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnsessionresourcecontroller.h"
#include "common/handlers/qel-datamoverhandlers.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-thread.h"
#include "tests/common/datamover/datamover-test-support.h"
#include "tests/common/datamover/environment-test-support.h"

namespace roadtest {

using zarntest::str;

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Bytes that differ from block to block, so a block out of place shows.
inline std::string noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

using dmtest::Environment;

// What the front end's file access handler is told: the names acquired, and
// per release call each acquired name it carries with its failed flag.
class RecordingAccess : public QEL_DataMover::FileAccessHandler {
public:
    using Release = std::vector<std::pair<std::string, bool>>;

    void acquireBackupAccess(const QEL_DataMover::FileList& files) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (int32_t i = 0; i < files.size(); ++i) {
            mAcquired.push_back(str(files.get(i)));
        }
    }
    void releaseAccess(const QEL_DataMover::FileMap& files) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        Release call;
        for (const std::string& name : mAcquired) {
            bool failed = false;
            if (files.get(QEL_WString(QEL_CString(name.c_str())), failed)) {
                call.emplace_back(name, failed);
            }
        }
        mReleases.push_back(call);
    }
    std::vector<std::string> acquired()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mAcquired;
    }
    std::vector<Release> releases()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mReleases;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mAcquired;
    std::vector<Release> mReleases;
};

// Data files that record every backup open, fail the open of a file whose
// name ends in "-unopenable" (VQM4008E) and the second read of one whose name
// ends in "-unreadable" (VQM4007E).
class WatchedFile : public QEL_DataFile {
public:
    explicit WatchedFile(const QEL_FakeMode& mode) : QEL_DataFile(mode) {}

    PropertyTable& openForBackup(const QEL_WString& fileName, FileAttributes& attributes,
                                 QEL_OnlyPointer<MetaInfo> pMetaInfo) override
    {
        mName = str(fileName);
        {
            std::lock_guard<std::mutex> lock(lock_());
            opened_().push_back(mName);
        }
        if (endsWith("-unopenable")) {
            throw QEL_FileIOException(QEL_CString(mName.c_str()), EACCES, QEL_FileIOException::OPEN);
        }
        return QEL_DataFile::openForBackup(fileName, attributes, std::move(pMetaInfo));
    }
    int32_t read(char* buffer, uint32_t length) override
    {
        if (++mReads == 2 && endsWith("-unreadable")) {
            throw QEL_FileIOException(QEL_CString(mName.c_str()), EIO, QEL_FileIOException::STATUS);
        }
        return QEL_DataFile::read(buffer, length);
    }

    static QEL_DataFile* make(const QEL_FakeMode& mode, bool /*backup*/) { return new WatchedFile(mode); }
    static std::vector<std::string> opened()
    {
        std::lock_guard<std::mutex> lock(lock_());
        return opened_();
    }
    static void reset()
    {
        std::lock_guard<std::mutex> lock(lock_());
        opened_().clear();
    }

private:
    bool endsWith(const std::string& suffix) const
    {
        return mName.size() > suffix.size() && mName.compare(mName.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    static std::mutex& lock_()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& opened_()
    {
        static std::vector<std::string> v;
        return v;
    }
    std::string mName;
    int32_t mReads = 0;
};

// Builds each backup session without the line of the named file, so the
// handler finds no head task for it.
class HeadlessFactory : public QEL_TrevleSessionFactory {
public:
    using QEL_TrevleSessionFactory::QEL_TrevleSessionFactory;
    QEL_CountedPointer<QEL_SessionManager> createBackupSession(const QEL_BackupMessage& message) override
    {
        QEL_BackupMessage trimmed(message);
        const QEL_SerializableCollection<QEL_DataKey>& keys = message.getDataKeys();
        for (int32_t i = 0; i < keys.size(); ++i) {
            if (str(keys.get(i).getFileName()) == mHeadless) {
                trimmed.removeDataKey(keys.get(i));
            }
        }
        return QEL_TrevleSessionFactory::createBackupSession(trimmed);
    }
    std::string mHeadless;
};

// The SAP front end's factory over the plain session pool, as its console
// callback makes it.
class TrevleCallback : public dmtest::RecordingCallback {
public:
    QEL_DataMover::SessionFactoryPtr createSessionFactory(QEL_DataMover& dataMover,
                                                          const QEL_ConfigMessage& config) override
    {
        const QEL_FakeMode fakeMode = QEL_ZarnApi::getFakeMode();
        const QEL_WString optionFile = QEL_ZarnApi::instance()->getBrviConfig();
        auto pool = std::make_shared<QEL_ZARNSessionResouceController>(
            optionFile, config.sessionsLimit(), fakeMode.isZarnDoNothing(), config.getBuffCopyMode(),
            static_cast<int32_t>(config.getDirectIoValue()));
        auto* factory = new HeadlessFactory(pool, dataMover.getFunction(), config.getBlockSize(), optionFile,
                                            config.getPerformanceMonitor(), fakeMode, &dataMover);
        factory->mHeadless = mHeadless;
        return QEL_DataMover::SessionFactoryPtr(factory);
    }
    bool confirmContinue() override { return mContinue; }
    bool mContinue = true;
    std::string mHeadless;  // set before the run
};

class BackupRoad : public dmtest::DataMoverTest {
protected:
    void SetUp() override
    {
        dmtest::DataMoverTest::SetUp();
        mpTrevleCallback = new TrevleCallback();
        mpCallback = mpTrevleCallback.get();
        QEL_DataMoverHandlers::install();
        WatchedFile::reset();
        QEL_DataFile::setMakerForTesting(&WatchedFile::make);
        dataMover().setFileAccessHandler(QEL_CountedPointer<QEL_DataMover::FileAccessHandler>(mpAccess.get()));
        mSettings.password = zarntest::kPassword;
        mSettings.blockSize = 4096;
    }
    void TearDown() override
    {
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        // The file services end on their own threads after their last reply.
        QEL_Thread::joinAllThreads();
        QEL_DataFile::setMakerForTesting(nullptr);
        dmtest::DataMoverTest::TearDown();
    }

    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = mDir + "/" + name;
        writeFile(path, bytes);
        mSettings.files.push_back(path);
        return path;
    }

    // One backup run; the daemon's code.
    int32_t runBackup()
    {
        startStandin(mSettings);
        return runInit(u"backup");
    }

    // A restore run of the list lines with a fresh data mover and stand-in.
    int32_t runRestore(const std::vector<standin::Settings::RestoreLine>& lines)
    {
        if (mpDataMover.get() != nullptr && mpStandin) {
            endDataMover();
        }
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        standin::Settings settings = mSettings;
        settings.files.clear();
        settings.restores = lines;
        startStandin(settings);
        dataMover().setFileAccessHandler(QEL_CountedPointer<QEL_DataMover::FileAccessHandler>(mpAccess.get()));
        return runInit(u"restore");
    }

    size_t lines(const std::string& start)
    {
        const std::vector<std::string> transcript = mpStandin->transcript();
        return static_cast<size_t>(std::count_if(transcript.begin(), transcript.end(), [&](const std::string& line) {
            return line.compare(0, start.size(), start) == 0;
        }));
    }

    // Ends the data mover and waits for every thread of the run: file
    // services may still log after the daemon had its answer (a service
    // whose session was aborted under it).
    void settle()
    {
        if (mpDataMover.get() != nullptr && mpStandin) {
            endDataMover();
        }
        mpDataMover = QEL_CountedPointer<QEL_DataMover>();
        QEL_Thread::joinAllThreads();
    }

    // Texts of the default log that contain the part, once the run has
    // settled.
    size_t logged(const std::string& part)
    {
        settle();
        size_t n = 0;
        std::vector<int32_t> numbers = mpLog->numbers();
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (int32_t number : numbers) {
            for (const std::string& text : mpLog->texts(number)) {
                if (text.find(part) != std::string::npos) {
                    ++n;
                }
            }
        }
        return n;
    }

    standin::Settings mSettings;
    QEL_CountedPointer<TrevleCallback> mpTrevleCallback;
    QEL_CountedPointer<RecordingAccess> mpAccess{new RecordingAccess()};
};

// A row of the thread-start counts of a run: its files, so many a stream.
struct ThreadStartCase {
    const char* name;
    int32_t filesPerStream;
    int files;
};

inline void PrintTo(const ThreadStartCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace roadtest
