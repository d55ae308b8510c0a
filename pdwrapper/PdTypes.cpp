/*
 * Fills the two records: each add appends an element and its type letter together, so types() and
 * elements() stay in step, and a patch holds dollarZero both as a number and as text.
 */
#include "PdTypes.hpp"

namespace pd {

void List::reserve(unsigned int n)
{
    objects.reserve(n);
    typeString.reserve(n);
}

void List::addFloat(float x)
{
    objects.push_back({FLOAT, x, std::string()});
    typeString += 'f';
}

void List::addSymbol(const std::string &s)
{
    objects.push_back({SYMBOL, 0.0f, s});
    typeString += 's';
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
