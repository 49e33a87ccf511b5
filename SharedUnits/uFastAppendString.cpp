/*
 * Builds text in a QString used as a buffer whose length is the capacity: Append copies after the
 * used length and grows when full, and Finish cuts the buffer back.
 */
#include "uFastAppendString.h"

#include <cmath>
#include <cstring>

TFastAppendString::TFastAppendString(qsizetype initialCapacity)
{
    SetCapacity(initialCapacity);
}

void TFastAppendString::Append(QStringView text)
{
    if (text.isEmpty())
        return;
    const qsizetype needed = used_ + text.size();
    if (Capacity() < needed) {
        // rounding half to even, as the growth rule has always rounded
        const qsizetype grown = qsizetype(std::nearbyint(double(Capacity()) * 1.3));
        SetCapacity(qMax(grown, needed));
    }
    std::memcpy(text_.data() + used_, text.data(), size_t(text.size()) * sizeof(QChar));
    used_ = needed;
}

void TFastAppendString::SetCapacity(qsizetype capacity)
{
    capacity = qMax<qsizetype>(capacity, 0);
    text_.resize(capacity);
    if (used_ > capacity)
        used_ = capacity;
}

void TFastAppendString::Finish()
{
    text_.truncate(used_);
}
