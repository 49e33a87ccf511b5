#pragma once
// The store connection of the main data module and its two reconnect routines: the full
// (re)connect after start-up or a change of configuration, and the quick silent reconnect
// after a lost connection that the retry routines of the common data module run through.
// The main data module takes this object over when it is built; until then the program
// creates one itself.
#include "uMainDataServices.h"

#include <QString>

#include <functional>
#include <memory>

class TMyConnection;
class TConfigItem;

class TMainDataConnection : public IMainDataServices {
public:
    // Registers itself as the main data module's services and as MainDataConnection().
    TMainDataConnection();
    ~TMainDataConnection() override;
    TMainDataConnection(const TMainDataConnection&) = delete;
    TMainDataConnection& operator=(const TMainDataConnection&) = delete;

    TMyConnection* ZConnection1() override { return connection_.get(); }
    TMyConnection* Connection() override { return connection_.get(); }
    bool ConnectionReady() override { return connectionReady_; }
    // true after a full reconnect that did not connect
    bool NotConnected() const { return notConnected_; }

    // The configuration the store connection is made from (default: the settings' current one).
    void SetConfig(TConfigItem* config) { config_ = config; }
    TConfigItem* Config() const;

    // The full (re)connect: state 3, connect (a failure is logged and kept in
    // LastConnectionError, raised only when its text holds "incorrect"), ready.
    void CommonReconnectDataModule();
    // The quick reconnect after a lost connection (see the class comment). Returns when the
    // connection is back, when the user chose the Preferences, or when it gave up; raises the
    // last connection error when the user chose to try again and it failed again, so that the
    // failing operation stops.
    void SilentReconnectDB();

    // The question after five failed attempts; answers mrYes (Open Preferences), mrNo (Try
    // Reconnect) or mrCancel (Close Program). Default: the message box.
    std::function<int(const QString& text)> AskReconnect;
    // Ends the program after "Close Program". Default: exit(0) at once.
    std::function<void()> CloseProgram;
    // True while the Preferences window is the active window (then no question is asked).
    std::function<bool()> PreferencesActive;
    // Told when the connection status may have changed and when the Preferences should open.
    std::function<void()> OnStatusChanged;
    std::function<void()> OnOpenPreferences;
    // pause after each failed attempt once the user chose "Try Reconnect"
    int ReconnectPauseMs = 3000;

private:
    void fitConnection();
    std::unique_ptr<TMyConnection> connection_;
    TConfigItem* config_ = nullptr;
    bool connectionReady_ = false;
    bool notConnected_ = true;
    bool embedded_ = false;
};

// The one store connection object, or null.
TMainDataConnection* MainDataConnection();
