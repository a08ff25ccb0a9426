// Texts of the return codes: built in, or read from "<dir>/brvmsg.txt" (one
// "<rc> <text>" per line) when the set-up names a message directory. Codes
// the file leaves out keep their built-in text.
#ifndef BRV_MESSAGETABLE_H
#define BRV_MESSAGETABLE_H

#include <cstdint>
#include <map>
#include <string>

class BRV_MessageTable {
public:
    BRV_MessageTable();
    // False when the directory is set and its file cannot be read; the table
    // then answers nothing (the repository is unreadable).
    bool load(const std::string& dir);
    bool usable() const { return mUsable; }
    // False for a code without text.
    bool text(int16_t rc, std::string& out) const;
    static const std::map<int16_t, std::string>& builtIn();

private:
    std::map<int16_t, std::string> mTexts;
    bool mUsable = true;
};

#endif
