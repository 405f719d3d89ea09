/*
 * Counts by a linear scan over the recorded commands, so one that is still held counts too.
 */
#include "support/held_channel.h"

namespace melorun::test {

int HeldChannel::count(const QString& name) const
{
    int n = 0;
    for (const auto& c : commands)
        n += c.first == name;
    return n;
}

} // namespace melorun::test

#include "moc_held_channel.cpp"
