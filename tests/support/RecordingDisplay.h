// A recording stand-in for the views and the frame: every display operation becomes one line of
// text, with Shift_JIS turned into UTF-8 so that tests read (and compare) it as written.
#pragma once

#include "platform/UserAlerts.h"
#include "platform/Utf8.h"
#include "session/DisplayOperations.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class RecordingDisplay : public IViewOperations,
                         public IFrameOperations,
                         public IAlertDisplay,
                         public IBeeper,
                         public ISessionDialogs {
public:
    // How the dialogs answer: the connect dialog's values (nothing: cancelled) and the options
    // dialog's OK (true) or Cancel (false).
    std::optional<ConnectValues> connectAnswer;
    // The profile the setup wizard stored and asked to connect with; 0: it did not.
    int wizardConnects = 0;
    std::function<void(bool)> question; // the last question asked, until answered
    bool optionsAnswer = true;

    // Each call as "Operation(arg|arg|...)"; display texts keep their line ends as "\n"/"\r\n"
    // escapes so a test sees exactly what ended a line.
    std::vector<std::string> calls;
    // The stamp of each console and page line, in the order of the lines; kept apart from the
    // calls so that tests of what a line says need not know the time.
    std::vector<std::string> stamps;
    // The unread marks set ("name|0" none, "|1" lines, "|2" attention) and the lines offered as
    // desktop notices ("name|line"), apart from the calls for the same reason.
    std::vector<std::string> marks;
    std::vector<std::string> notices;
    // Each connection status shown, apart from the calls: it follows every change of the link.
    std::vector<ConnectionStatus> statuses;
    int beeps = 0;
    std::string selectedMember, selectedChannel, inputText;

    void AddConsoleLine(const std::string& text, bool emphasis, const std::string& stamp) override {
        Record("AddConsoleLine", {Text(text), Flag(emphasis)});
        stamps.push_back(stamp);
    }
    void AddTargetLine(const std::string& target, const std::string& text, bool emphasis,
                       const std::string& stamp) override {
        Record("AddTargetLine", {Text(target), Text(text), Flag(emphasis)});
        stamps.push_back(stamp);
    }
    void OpenTargetView(const std::string& name, bool isPrivate) override {
        Record("OpenTargetView", {Text(name), Flag(isPrivate)});
    }
    void OpenTargetViewWithHistory(const std::string& name, const std::string& history,
                                   bool isPrivate) override {
        Record("OpenTargetViewWithHistory", {Text(name), Text(history), Flag(isPrivate)});
    }
    void OpenTargetViewBehind(const std::string& name, const std::string& history,
                              bool isPrivate) override {
        Record("OpenTargetViewBehind", {Text(name), Text(history), Flag(isPrivate)});
    }
    void ShowTargetView(const std::string& name) override {
        Record("ShowTargetView", {Text(name)});
    }
    void ClearPage(const std::string& name) override { Record("ClearPage", {Text(name)}); }
    void SetUnreadMark(const std::string& name, UnreadMark mark) override {
        marks.push_back(Text(name) + "|" + std::to_string(int(mark)));
    }
    void CloseTargetView(const std::string& name) override {
        Record("CloseTargetView", {Text(name)});
    }
    void ShowMemberList(bool show) override { Record("ShowMemberList", {Flag(show)}); }
    void ShowChannelList(bool show) override { Record("ShowChannelList", {Flag(show)}); }
    void AddMemberItem(const std::string& nick, bool isOperator) override {
        Record("AddMemberItem", {Text(nick), Flag(isOperator)});
    }
    void RemoveMemberItem(const std::string& channel, const std::string& nick) override {
        Record("RemoveMemberItem", {Text(channel), Text(nick)});
    }
    void RenameMemberItem(const std::string& oldNick, const std::string& newNick) override {
        Record("RenameMemberItem", {Text(oldNick), Text(newNick)});
    }
    void SetMemberItemOperator(const std::string& nick, bool isOperator) override {
        Record("SetMemberItemOperator", {Text(nick), Flag(isOperator)});
    }
    void SetMemberItemVoice(const std::string& nick, bool isVoiced) override {
        Record("SetMemberItemVoice", {Text(nick), Flag(isVoiced)});
    }
    void BeginChannelList() override { Record("BeginChannelList", {}); }
    void AddChannelItem(const std::string& channel, int count, const std::string& topic) override {
        Record("AddChannelItem", {Text(channel), std::to_string(count), Text(topic)});
    }
    void EndChannelList(int listed, int dropped) override {
        Record("EndChannelList", {std::to_string(listed), std::to_string(dropped)});
    }
    void SetCaption(const std::string& text) override { Record("SetCaption", {Text(text)}); }
    void SetDisplayFont(const std::string& face, int style, int size) override {
        Record("SetDisplayFont", {Text(face), std::to_string(style), std::to_string(size)});
    }
    std::string SelectedMember() override { return selectedMember; }
    std::string SelectedChannel() override { return selectedChannel; }
    std::string TakeInputText() override {
        Record("TakeInputText", {});
        return std::exchange(inputText, std::string());
    }

    void SwapChannelButton(int command, bool enable) override {
        Record("SwapChannelButton", {std::to_string(command), Flag(enable)});
    }
    void SetToolbarVisible(bool show) override { Record("SetToolbarVisible", {Flag(show)}); }
    void PlayStatusAnimation(int phase) override {
        Record("PlayStatusAnimation", {std::to_string(phase)});
    }
    void ShowStatusFrame(int phase) override { Record("ShowStatusFrame", {std::to_string(phase)}); }
    void ApplyWindowSettings() override { Record("ApplyWindowSettings", {}); }
    void ShowAwayState(bool away) override { Record("ShowAwayState", {Flag(away)}); }
    void NotifyAttention(const std::string& conversation, const std::string& line) override {
        notices.push_back(Text(conversation) + "|" + Text(line));
    }
    void ShowConnectionStatus(const ConnectionStatus& status) override {
        statuses.push_back(status);
    }

    void ShowAlert(const std::string& text) override { Record("ShowAlert", {Text(text)}); }

    void RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) override {
        Record("RunConnectDialog", {});
        done(connectAnswer);
    }
    void RunOptionsDialog(int initialPage, std::function<void(bool)> done) override {
        Record("RunOptionsDialog", {std::to_string(initialPage)});
        done(optionsAnswer);
    }
    void RunSetupWizard(std::function<void(int)> connect) override {
        Record("RunSetupWizard", {});
        if (wizardConnects > 0)
            connect(wizardConnects);
    }
    void ShowMessage(const std::string& text) override { Record("ShowMessage", {Text(text)}); }
    // Kept for the test to answer, as the user would, after the question is up.
    void AskQuestion(const std::string& text, std::function<void(bool)> done) override {
        Record("AskQuestion", {Text(text)});
        question = std::move(done);
    }
    void Beep() override { ++beeps; }

    // The calls of one operation only, e.g. Only("AddConsoleLine").
    std::vector<std::string> Only(const std::string& operation) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, operation.size() + 1, operation + "(") == 0)
                out.push_back(c);
        return out;
    }

private:
    static std::string Flag(bool b) { return b ? "1" : "0"; }
    static std::string Text(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else
                out += c;
        }
        return out;
    }
    void Record(const char* operation, std::initializer_list<std::string> args) {
        std::string call = std::string(operation) + "(";
        bool first = true;
        for (const std::string& a : args) {
            call += (first ? "" : "|") + a;
            first = false;
        }
        calls.push_back(call + ")");
    }
};

} // namespace testsupport
