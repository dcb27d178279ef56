// The editor's host on the engine of a virtual station, as playout's editor pane has it: the tick paused
// around each change and today's day arrays reloaded; it counts the pauses and the reloads made while the
// tick ran.
#pragma once

#include "engine/station.h"
#include "playout/editor/programmodel.h"

namespace veltra::editor::test {

using engine::Engine;
using engine::VirtualStation;
using engine::test::at;
using engine::test::Station;

class EngineHost final : public EditorHost {
  public:
    explicit EngineHost(Engine& engine) : m_engine(engine) {}
    void SETenv(bool on) override {
        m_engine.SETenv(on);
        if (!on) ++pauses;
    }
    void reloadToday(DayKind kind) override {
        if (m_engine.tickEnabled()) ++reloadsWhileTicking;
        m_engine.reloadDayArrays(kind);
    }
    QDate today() const override { return m_engine.now().date; }

    int pauses = 0;
    int reloadsWhileTicking = 0;

  private:
    Engine& m_engine;
};

} // namespace veltra::editor::test
