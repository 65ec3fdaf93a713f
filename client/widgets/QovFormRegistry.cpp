/*
 * Keeps pointers to module classes in one vector and finds them by module number or by position.
 * The pointers are not owned, so nothing is deleted here.
 */
#include "client/widgets/QovFormRegistry.h"

#include "client/widgets/TCustomQovFormClass.h"

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

// The list is built on first use, so it exists however early a registration comes.
std::vector<const TCustomQovFormClass *> &formClassList()
{
    static std::vector<const TCustomQovFormClass *> list;
    return list;
}

} // namespace

void RegisterFormClass(const TCustomQovFormClass *Class)
{
    auto &list = formClassList();
    if (Class && std::find(list.begin(), list.end(), Class) == list.end())
        list.push_back(Class);
}

void UnregisterFormClass(const TCustomQovFormClass *Class)
{
    auto &list = formClassList();
    // Later entries move down, so an index taken before this call may name another class after it.
    // A Class not in the list changes nothing.
    list.erase(std::remove(list.begin(), list.end(), Class), list.end());
}

const TCustomQovFormClass *FindQovForm(int FId)
{
    for (const TCustomQovFormClass *c : formClassList()) {
        if (c->GetModuleId() == FId)
            return c;
    }
    return nullptr;
}

int FormClassCount()
{
    return static_cast<int>(formClassList().size());
}

const TCustomQovFormClass *GetFormClass(int Index)
{
    const auto &list = formClassList();
    // With 3 classes, 2 is the last valid index and 3 gives nullptr.
    if (Index < 0 || Index >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<size_t>(Index)];
}

} // namespace quendix
