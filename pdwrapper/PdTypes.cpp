#include "PdTypes.hpp"

namespace pd {

void List::reserve(unsigned int n)
{
    // Only to grow: asking again for the room a list has still costs.
    if (n > objects.capacity())
        objects.reserve(n);
    if (n > typeString.capacity())
        typeString.reserve(n);
}

void List::clear()
{
    objects.clear();
    typeString.clear();
}


Patch::Patch(void *handle, int dollarZero, const std::string &filename, const std::string &path)
    : handle_(handle), dollarZero_(dollarZero), dollarZeroStr_(std::to_string(dollarZero)),
      filename_(filename), path_(path)
{
}

void Patch::clear()
{
    handle_ = nullptr;
    dollarZero_ = 0;
    dollarZeroStr_ = "0";
}

} // namespace pd
