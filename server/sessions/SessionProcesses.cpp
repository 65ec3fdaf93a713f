/*
 * Finds sessions by the engine process ids of their connections and asks them to end what blocks
 * another session's save. The list's lock guards the map, and each member's own lock guards its
 * holder pointer. endHolders copies shared pointers under the first lock and calls holders under
 * the second, so a member forgotten meanwhile stays alive until its turn is over.
 */
#include "server/sessions/SessionProcesses.h"

#include <algorithm>

namespace quendix {

void SessionProcesses::Member::leave()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holder = nullptr;
}

void SessionProcesses::Member::waitForCall()
{
    // Getting the lock is the whole wait: endHolders keeps it through its call to the holder.
    const std::lock_guard<std::mutex> lock(m_lock);
}

void SessionProcesses::add(int pid, const std::shared_ptr<Member> &member)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_members[pid] = member;
}

void SessionProcesses::forget(int pid, const Member &member)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_members.find(pid);
    if (found != m_members.end() && found->second.get() == &member)
        m_members.erase(found);
}

void SessionProcesses::forgetAll(const Member &member)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_members, [&](const auto &entry) { return entry.second.get() == &member; });
}

bool SessionProcesses::endHolders(const std::vector<int> &pids, const Member &asking)
{
    std::vector<std::shared_ptr<Member>> holders;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int pid : pids) {
            const auto found = m_members.find(pid);
            // A session listed under two of the pids is asked once.
            if (found != m_members.end() && found->second.get() != &asking
                && std::find(holders.begin(), holders.end(), found->second) == holders.end())
                holders.push_back(found->second);
        }
    }
    // Outside the list's lock: ending a transaction talks to the engine, and
    // a session opening a connection meanwhile adds to the list.
    bool ended = false;
    for (const std::shared_ptr<Member> &member : holders) {
        std::lock_guard<std::mutex> lock(member->m_lock);
        // The holder is null once its session has left. A success does not stop the loop.
        if (member->m_holder && member->m_holder->EndHeldForOthers())
            ended = true;
    }
    return ended;
}

} // namespace quendix
