/*
 * Stands in for a live session so shell tests can set its state and see what it was asked to do.
 * The getters return plain fields, while the commands only append their own name to calls, in
 * order. No command touches a field: after startRecord, recording is still false until the test
 * sets it.
 */
#pragma once

#include "features/shell/live_capture_controller.h"

#include <QStringList>

namespace ivro::test {

// A live session stand-in: every value is a plain field, every command is logged.
struct FakeLiveCaptureHost : LiveCaptureHost {
    bool live = false, busy = false, recording = false, paused = false, saving = false;
    // Photo capture starts out unavailable, unlike video and pause, so a test that needs a
    // photo-ready host sets canPhoto itself.
    bool canPhoto = false, video = true, pause = true;
    std::optional<double> progress;
    QStringList calls;

    bool isLive() const override { return live; }
    bool isBusy() const override { return busy; }
    bool isRecording() const override { return recording; }
    bool isRecordingPaused() const override { return paused; }
    bool isSavingVideo() const override { return saving; }
    bool canCapturePhoto() const override { return canPhoto; }
    bool supportsVideoRecording() const override { return video; }
    bool supportsPauseRecording() const override { return pause; }
    std::optional<double> videoSaveProgress() const override { return progress; }
    QCoro::Task<> takePhoto() override {
        calls << "takePhoto";
        co_return;
    }
    QCoro::Task<> startRecord() override {
        calls << "startRecord";
        co_return;
    }
    QCoro::Task<> stopRecord() override {
        calls << "stopRecord";
        co_return;
    }
    QCoro::Task<> pauseRecord() override {
        calls << "pauseRecord";
        co_return;
    }
    void resetLiveView() override { calls << "resetLiveView"; }
};

} // namespace ivro::test
