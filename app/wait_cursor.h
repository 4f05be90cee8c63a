// The wait cursor of the open and save operations, as a scope object: making
// one shows the wait cursor at once and keeps the cursor it replaced; ending
// it, on every way out (exceptions included), puts that cursor back.
//
// The window system is reached through CursorHost, which the window provides;
// the converter has no cursor and makes none.
#pragma once

namespace pixoran {

class CursorHost {
  public:
    virtual ~CursorHost() = default;
    virtual void SetWaitCursor() = 0;  // show the wait cursor, keep the one replaced
    virtual void RestoreCursor() = 0;  // put the kept cursor back
};

class WaitCursor {
  public:
    explicit WaitCursor(CursorHost& host) : host_(host) { host_.SetWaitCursor(); }
    ~WaitCursor() { host_.RestoreCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    CursorHost& host_;
};

}  // namespace pixoran
