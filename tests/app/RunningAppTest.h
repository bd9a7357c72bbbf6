// A fixture for tests of the whole program: the application started over a temporary folder
// (settings file, keyword file and documents folder in it), its window shown offscreen and the
// passwords read (they are asked for once the window has been painted).
#pragma once

#include "app/ChatApp.h"
#include "app/MainFrame.h"
#include "settings/Secrets.h"

#include "support/EventLoop.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class RunningAppTest : public ::testing::Test {
protected:
    void Start() {
        CChatApp::Options options;
        options.settingsFile = m_dir.filePath("Chat.conf");
        options.keywordFile = m_dir.filePath("Keyword.txt").toStdString();
        options.documentsFolder = m_dir.path();
        // The first start's wizard has tests of its own (FirstStartTest).
        options.setupOnFirstStart = false;
        m_app = std::make_unique<CChatApp>(options);
        ASSERT_TRUE(m_app->InitInstance()) << m_app->StartupError().toStdString();
        frame = m_app->Frame();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ASSERT_TRUE(testsupport::WaitUntil([this] { return m_app->Secrets()->IsReady(); }));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CChatApp> m_app;
    CMainFrame* frame = nullptr;
};
