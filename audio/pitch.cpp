/*
 * Stores the shifter position clamped to kMin...kMax and turns a position into its frequency
 * ratio.
 */
#include "audio/pitch.h"

#include <algorithm>
#include <cmath>

namespace veltra::audio {

void Pitch::setPosition(int position) {
    m_position.store(std::clamp(position, kMin, kMax), std::memory_order_relaxed);
}

double Pitch::ratio(int position) {
    return std::pow(2.0, std::clamp(position, kMin, kMax) / 120.0);
}

} // namespace veltra::audio
