#pragma once

#include <cstdint>

class QEL_MessageBlock;
class QEL_Portal;

// Handles the messages of one type. The dispatcher hands it the block,
// positioned behind :message{, and the portal the message arrived on; the
// handler builds the message object of its type and lets it read the block.
//
// Threading: runs on the connection's receiving thread, one message at a time.
class QEL_MessageHandler {
public:
    explicit QEL_MessageHandler(int32_t key);
    virtual ~QEL_MessageHandler();
    QEL_MessageHandler(const QEL_MessageHandler&) = delete;
    QEL_MessageHandler& operator=(const QEL_MessageHandler&) = delete;

    // The base does nothing and answers 0.
    virtual int32_t handle(QEL_MessageBlock& block);

    int32_t getKey() const { return mKey; }
    // Set by the dispatcher before every call; not owned.
    void setPortal(QEL_Portal* pPortal) { mpPortal = pPortal; }
    QEL_Portal* getPortal() const { return mpPortal; }

private:
    int32_t mKey;
    QEL_Portal* mpPortal;
};
