// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer editor window over a 512 MiB chip on the offscreen platform: a
// page redraw (wheel step, three views set, painted) and a scroll bar step
// followed by its redraw.
#include "alloc_count.h"

#include "buffer/gui/buff_edit.h"
#include "buffer/user_buff.h"
#include "catalogue/records.h"
#include "common/wusb.h"

#include <QApplication>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {
std::unique_ptr<buff_edit> editor;

void setUp()
{
    devi.chipSize = uint32_t(UserBuffSize);
    wusb.chipSize = uint32_t(UserBuffSize);
    for (size_t i = 0; i < UserBuffSize; i += 4096)
        std::memset(UserBuff + i, int(i >> 12), 4096);
    editor = std::make_unique<buff_edit>();
    editor->show();
    QCoreApplication::processEvents();
}

void report(benchmark::State& state, size_t before)
{
    state.counters["alloc_bytes_per_iter"] =
        double(allocatedBytes.load() - before) / double(std::max<int64_t>(state.iterations(), 1));
}

void BM_EditorRedraw512MiB(benchmark::State& state)
{
    int dir = -1;
    size_t before = allocatedBytes.load();
    for (auto _ : state) {
        if (editor->model().pageAddr() >= editor->model().scrollMax()) dir = 1;
        if (editor->model().pageAddr() == 0) dir = -1;
        editor->model().wheel(dir * 64);
        editor->DispBuff();
        QCoreApplication::processEvents(); // paints what the step made dirty
    }
    report(state, before);
}
BENCHMARK(BM_EditorRedraw512MiB)->Unit(benchmark::kMicrosecond);

void BM_EditorScrollStep512MiB(benchmark::State& state)
{
    size_t before = allocatedBytes.load();
    for (auto _ : state) {
        QScrollBar* bar = editor->vScrollBar1;
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        editor->timerRedraw->stop(); // what its 50 ms timer would do, at once
        editor->DispBuff();
        QCoreApplication::processEvents(); // paints what the step made dirty
    }
    report(state, before);
}
BENCHMARK(BM_EditorScrollStep512MiB)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    editor.reset();
    return 0;
}
