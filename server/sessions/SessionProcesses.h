#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quendix {

// The engine processes of the sessions' connections, by process id, so that
// a session whose own save waits for a lock finds the sessions whose
// transactions hold it. Thread-safe.
class SessionProcesses final
{
public:
    // What a session lets another session's waiting save do with it.
    class Holder
    {
    public:
        // From another session's thread: ends what the session holds (its
        // client's transaction, or a client's statement running alone) where
        // its rules let a waiting save end it; whether it did.
        virtual bool EndHeldForOthers() noexcept = 0;

    protected:
        ~Holder() = default;
    };

    // A session's place here, kept by the session for its whole life.
    class Member
    {
    public:
        explicit Member(Holder &holder)
            : m_holder(&holder)
        {
        }
        // Before the holder goes: no call reaches it after this returns.
        void leave();
        // Returns once a call to the holder under way has ended.
        void waitForCall();

    private:
        friend class SessionProcesses;
        std::mutex m_lock; // held through a call to the holder
        Holder *m_holder;
    };

    // `pid` now serves `member`'s session; `forget` takes it back (only while
    // it is still that member's: the engine may have given the number to
    // another session's new connection meanwhile).
    void add(int pid, const std::shared_ptr<Member> &member);
    void forget(int pid, const Member &member);
    void forgetAll(const Member &member);
    // Asks the sessions of `pids`, `asking` excepted, to end what they hold;
    // whether any did.
    bool endHolders(const std::vector<int> &pids, const Member &asking);

private:
    std::mutex m_lock;
    std::map<int, std::shared_ptr<Member>> m_members;
};

} // namespace quendix
