// What goes wrong on the machine when a test says so: a call that fails, a disk that
// stays broken after its first failure, the process ended from outside after any
// call, and the power failing after any change, with what the cache then loses.
#include "stand_in_internal.h"

namespace StandIn {

std::string FaultPoint::Name() const { return call + " #" + std::to_string(occurrence); }

bool FaultPoint::operator==(const FaultPoint &other) const
{
    return call == other.call && occurrence == other.occurrence;
}

void Machine::FailCall(const std::string &call, DWORD error, int occurrence)
{
    faults.push_back(Fault{FaultPoint{call, occurrence}, error});
}

void Record(const char *name)
{
    if (current->endProcessAfterCalls && int(current->calls.size()) == current->endProcessAfterCalls)
        throw ProcessEndedFromOutside{};
    if (IsTheProgramsProcess())
        current->calls.push_back(name);
    if (current->beforeEachCall)
        current->beforeEachCall(*current, name);
}

DWORD Injected(const char *call)
{
    if (!IsTheProgramsProcess())
        return 0;
    FaultPoint point{call, ++current->callCounts[call]};
    current->faultPoints.push_back(point);
    if (current->faultsPersist && current->brokenWith)
        return current->brokenWith;
    for (const Fault &fault : current->faults)
        if (fault.point == point) {
            if (current->faultsPersist)
                current->brokenWith = fault.error;
            return fault.error;
        }
    return 0;
}

void Changed()
{
    if (++current->diskChanges == current->powerCutAfter)
        throw PowerFailed{};
}

// What the disk holds after the power failed: renames still in the cache happened
// or not, data that was never flushed reads as zeros (NTFS journals a file's size,
// not its data), and the registry is as it was last flushed.
void PowerCut(CachedRenames renames)
{
    Machine &m = *current;
    if (renames == CachedRenames::Written)
        m.renamesInCache.clear();
    for (auto rename = m.renamesInCache.rbegin(); rename != m.renamesInCache.rend(); ++rename) {
        auto moved = m.files.find(rename->to);
        if (moved != m.files.end())
            m.files[rename->from] = moved->second;
        if (rename->replaced)
            m.files[rename->to] = *rename->replaced;
        else
            m.files.erase(rename->to);
    }
    m.renamesInCache.clear();
    for (auto &entry : m.files)
        if (!entry.second.onDisk) {
            entry.second.bytes.assign(entry.second.bytes.size(), '\0');
            entry.second.onDisk = true;
        }
    m.registry = m.registryOnDisk;
    m.powerCutAfter = 0;
    StartProcess();
}

}  // namespace StandIn
