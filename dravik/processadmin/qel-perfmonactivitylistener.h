#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/messages/qel-performancemessage.h"
#include "common/messages/qel-serverinfo.h"
#include "dravik/processadmin/qel-vornprocessserviceassociationactivitylistener.h"
#include "library/base/qel-wstring.h"
#include "library/util/qel-stopwatch.h"

class QEL_LumoServiceControler;
class QEL_PerfMonConnection;

// Tells the administration tool what one library association does: each
// object it opens ("fileinfo" and an "agentinfo" start per session), the
// client's progress ("file" records per counter triple) and each object's
// completion (a VQM1155X "info" record and a "dyn" record per session that
// served it). The records go through the planner's one connection to the
// tool, so planner and listeners of a service share its time limit and its
// off switch: the first failed write, whoever makes it, logs VQM1223W there
// and silences every writer of the service.
//
// Life: made by the controller's createActivityListener when the monitor is
// on, owned by its association. It holds the controller, which owns the
// planner and so the connection.
//
// Threading: called on the association's connection thread. Every operation
// takes the controller's (recursive) lock, which also guards the files map
// and the connection pointer; records of the associations of one service
// never interleave. Lock order: the controller's lock, then the connection's.
class QEL_PerfmonActivityListener : public QEL_VornProcessServiceAssociationActivityListener {
public:
    // An object opened through this listener: its file id (the controller's
    // number for the name, plus 1) and the server info of every session it
    // was opened on, in order.
    struct FileInformation {
        int32_t id = 0;
        std::vector<QEL_ServerInfo> servers;
    };

    QEL_PerfmonActivityListener(const std::shared_ptr<QEL_LumoServiceControler>& pcControler,
                                QEL_PerfMonConnection& connection);
    // Writes nothing.
    ~QEL_PerfmonActivityListener() override;
    QEL_PerfmonActivityListener(const QEL_PerfmonActivityListener&) = delete;
    QEL_PerfmonActivityListener& operator=(const QEL_PerfmonActivityListener&) = delete;

    // The session number is the server info's second value plus 1: the
    // storage-session index travels there.
    void onOpen(const QEL_ServerInfo& server, const QEL_WString& objectName) override;
    // Samples of objects not opened through this listener are skipped.
    void onProgress(const QEL_PerformanceMessage& message) override;
    void onInfo(const QEL_WString& text) override;
    // Only a success of a known object writes; times are seconds since 1970.
    void onComplete(bool success, const QEL_WString& objectName, int64_t startTime, int64_t endTime, double bytes,
                    double compressed);

private:
    struct NameHash {
        size_t operator()(const QEL_WString& name) const { return name.hash(); }
    };

    int32_t registerFile(const QEL_WString& objectName, const QEL_ServerInfo& server);
    void sendInfo(const QEL_WString& text, const FileInformation* pFile);
    // One record in one write; nothing once a write of this listener failed.
    void sendPacket(const char* pSending, const std::function<std::string()>& build);
    // Whole seconds since the controller was made.
    int64_t elapsedSeconds() const;
    // A time of the data mover (seconds since 1970) against the creation.
    double secondsSinceStart(double time) const;

    std::shared_ptr<QEL_LumoServiceControler> mpcControler;
    QEL_PerfMonConnection* mpConnection;  // under the controller's lock; null after a failed write
    const QEL_Stopwatch mStopwatch;       // the controller's, copied: its start is the creation
    std::unordered_map<QEL_WString, FileInformation, NameHash> mFiles;  // under the controller's lock
};
