// The module's own bookkeeping: it may be unloaded only while no object and no lock is alive.
#pragma once

namespace TamzuModule {
void ObjectCreated();
void ObjectDestroyed();
void Lock();
void Unlock();
bool CanUnload();
} // namespace TamzuModule
