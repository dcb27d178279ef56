#include "playout/engine/randomsource.h"

namespace veltra::engine {

namespace {
quint64 mix(quint64 z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
} // namespace

void ClockSeededRandom::seed(qint64 clockMs) {
    m_state = mix(m_state ^ quint64(clockMs)) | 1;
}

int ClockSeededRandom::below(int n) {
    if (n <= 1) return 0;
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    const quint64 r = mix(m_state) >> 32;
    return int((r * quint64(n)) >> 32);
}

} // namespace veltra::engine
