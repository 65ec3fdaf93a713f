#pragma once

namespace quendix {

class TCustomQovFormClass;

// The process-wide list of module classes in registration order, without
// duplicates. Each client subsystem fills it from its registration function
// (registerPurchasingModules() ...), called by the program block at start;
// the classes are objects that live as long as the process (function-local
// statics of the modules). Used on the main thread only.

// Adds Class unless it is already there.
void RegisterFormClass(const TCustomQovFormClass *Class);
void UnregisterFormClass(const TCustomQovFormClass *Class);
// The first registered class whose GetModuleId equals FId, or nullptr.
const TCustomQovFormClass *FindQovForm(int FId);
int FormClassCount();
// The class at Index (0-based); nullptr outside the list.
const TCustomQovFormClass *GetFormClass(int Index);

// Short name kept by callers that register one class.
inline void RegisterQovForm(const TCustomQovFormClass *Class) { RegisterFormClass(Class); }

} // namespace quendix
