// The store connection and its reconnect routines.
#include "uMainDataConnection.h"

#include "CommonDMServices.h"

#include "dmMainConnection.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uDataAccessClasses.h"
#include "uExceptionLog.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

namespace uMainDataConnection_detail {
// The object that MainDataConnection() returns. The constructor sets it, and the destructor clears
// it only while it still points at that object.
TMainDataConnection* current = nullptr;
}

TMainDataConnection* MainDataConnection()
{
    return uMainDataConnection_detail::current;
}

// Creates and owns the connection, then registers this object both as MainDataConnection() and as
// the main data services. The session set-up callback reads Config() when it runs, not when it is
// installed, so a later SetConfig takes effect on the next connect.
TMainDataConnection::TMainDataConnection()
    : connection_(std::make_unique<TMyConnection>())
{
    connection_->Name = QStringLiteral("ZConnection1");
    uMainDataConnection_detail::current = this;
    SetMainDataServices(this);
    SetSessionSetup(connection_.get(), [this](TMyConnection& c) { ApplyStoreSessionSettings(c, Config()); });
}

// Unregisters only what still refers to this object, so a newer instance that has taken over the
// global pointer or the services keeps them.
TMainDataConnection::~TMainDataConnection()
{
    ForgetSessionSetup(connection_.get());
    if (uMainDataConnection_detail::current == this)
        uMainDataConnection_detail::current = nullptr;
    if (MainDataServices() == this)
        SetMainDataServices(nullptr);
}

// A configuration set with SetConfig wins. Without one, the manager settings' current
// configuration is used, or null when there are no settings.
TConfigItem* TMainDataConnection::Config() const
{
    if (config_)
        return config_;
    TCustomManagerSettings* s = ManagerSettings();
    return s ? s->CurrentConfig : nullptr;
}

// With no configuration the connection keeps whatever parameters it already had.
void TMainDataConnection::fitConnection()
{
    TConfigItem* config = Config();
    if (config)
        ConnectionController().ApplySettings(connection_.get(), config, false);
}

void TMainDataConnection::CommonReconnectDataModule()
{
    CountConnectionAttempt();
    // The state is set to connected before the attempt, whatever its outcome. SilentReconnectDB
    // turns only this state into reconnecting.
    StoreConnectionState = scsConnected;
    SetLastConnectionError(QString());
    WriteLogLine(QStringLiteral("*** Executing ..."), QStringLiteral("TdmMainData.CommonReconnectDataModule"));
    // Filled only for a failure whose text contains "incorrect". Such an error is raised again
    // after the closing log line; every other failure is swallowed here.
    QString raise;
    int raiseCode = 0;
    try {
        // Disconnecting first makes the parameters applied by fitConnection take effect on the
        // connect that follows.
        connection_->Disconnect();
        fitConnection();
        try {
            ConnectWithSession(*connection_);
        } catch (const std::exception&) {
            // a first failure is tried once more below when the values are complete
        }
        TConfigItem* config = Config();
        // The second try is made only when the configuration looks complete. An embedded server or
        // the bridge needs nothing more; otherwise URL, user name and a non-zero port are all
        // required. Example: an empty DatabaseUrl skips the retry and ends in "Not connected".
        if (!connection_->Connected() && config) {
            const bool embedded = config->UsesEmbeddedServer() || config->IsBridge();
            const bool complete =
                embedded || (!config->GetString(QStringLiteral("DatabaseUrl")).trimmed().isEmpty() &&
                             !config->GetString(QStringLiteral("DatabaseUserName")).trimmed().isEmpty() &&
                             config->GetInteger(QStringLiteral("DatabasePort")) != 0);
            if (complete)
                ConnectWithSession(*connection_);
        }
        // Throwing here sends the not-connected case through the same handler as real errors, so
        // it is logged and recorded as well.
        notConnected_ = !connection_->Connected();
        if (notConnected_)
            throw EDatabaseError(QStringLiteral("Not connected"));
        CountConnectionSuccess();
    } catch (const std::exception& e) {
        notConnected_ = true;
        connection_->Disconnect();
        // An error text that is already recorded is kept; only an empty one is filled from this
        // exception.
        if (LastConnectionError().trimmed().isEmpty())
            SetLastConnectionError(ExceptionMessage(e));
        WriteLogLine(ExceptionMessage(e), QStringLiteral("TdmMainData.CommonReconnectDataModule()"));
        if (ExceptionMessage(e).contains(QLatin1String("incorrect"), Qt::CaseInsensitive)) {
            raise = ExceptionMessage(e);
            // Only store errors carry a code. For any other exception the error is raised again
            // with code 0.
            if (const auto* my = dynamic_cast<const EMySqlError*>(&e))
                raiseCode = my->ErrorCode();
        }
    }
    WriteLogLine(QStringLiteral("*** Done ..."), QStringLiteral("TdmMainData.CommonReconnectDataModule()"));
    if (!raise.isEmpty())
        throw EMySqlError(raise, raiseCode);
    // Ready is set even after a swallowed failure. NotConnected() is what tells whether the
    // connect worked.
    connectionReady_ = true;
    if (OnStatusChanged)
        OnStatusChanged();
}

void TMainDataConnection::SilentReconnectDB()
{
    if (OnStatusChanged)
        OnStatusChanged();
    int failures = 0;
    bool again = true;
    bool paused = false;
    connection_->Disconnect();
    // Held for the whole routine, so its destructor runs on every exit, including the throw below.
    TBatchCaptureSuspender suspend;
    connectionReady_ = false;
    // Only a connected state becomes reconnecting. An abandoned state stays abandoned, which makes
    // the check after five failures leave the loop without asking.
    if (StoreConnectionState == scsConnected)
        StoreConnectionState = scsReconnecting;
    while (again) {
        // The latest failure, copied as an EMySqlError so that it can still be thrown after the
        // caught exception is gone. It is recreated on each pass.
        std::unique_ptr<EMySqlError> last;
        connection_->Disconnect();
        try {
            // the session settings (character set, sql_mode, after-connect script) are
            // applied again: a reconnected session behaves as the first one did
            ConnectWithSession(*connection_);
            again = false;
            StoreConnectionState = scsConnected;
        } catch (const std::exception& e) {
            ++failures;
            const auto* my = dynamic_cast<const EMySqlError*>(&e);
            last = std::make_unique<EMySqlError>(ExceptionMessage(e), my ? my->ErrorCode() : 0);
            LogException(e, QStringLiteral("TdmMainData.SilentReconnectDB()"));
            // The pause applies only once the user has chosen Try Reconnect.
            if (paused && ReconnectPauseMs > 0)
                QThread::msleep(unsigned(ReconnectPauseMs));
        }
        // After five failures in a row, the loop ends silently if the Preferences window is active
        // or the connection was abandoned; otherwise the user is asked.
        if (again && failures >= 5) {
            if ((PreferencesActive && PreferencesActive()) || StoreConnectionState == scsAbandoned) {
                again = false;
                break;
            }
            const QString text = last ? last->Message() : QString();
            // An answer that is none of the three handled values falls through to the throw below.
            int answer = mrCancel;
            if (AskReconnect) {
                answer = AskReconnect(text);
            } else {
                answer = MessageDlgEx(text, mtError, {mbYes, mbNo, mbCancel, mbHelp},
                                      {GetStringConstant(QStringLiteral("MessageButtonOpenPreferences")),
                                       GetStringConstant(QStringLiteral("MessageButtonTryReconnect")),
                                       GetStringConstant(QStringLiteral("MessageButtonCloseProgram"))},
                                      50);
            }
            // Abandoning skips the throw below, so the routine returns normally with the
            // connection not ready.
            if (answer == mrYes) {
                StoreConnectionState = scsAbandoned;
                again = false;
                if (OnOpenPreferences)
                    OnOpenPreferences();
            } else if (answer == mrNo) {
                // The count is reset, so five more attempts are made, each followed by the pause,
                // before the user is asked again.
                failures = 0;
                paused = true;
                continue;
            } else if (answer == mrCancel) {
                // If CloseProgram returns, the loop ends and the throw below raises the last
                // error.
                if (CloseProgram)
                    CloseProgram();
                else
                    std::_Exit(0);
                again = false;
            }
            if (failures > 0 && StoreConnectionState != scsAbandoned && last)
                throw *last;
        }
    }
    // Ready only when both the state and the live connection agree. Giving up or abandoning leaves
    // it false.
    if (StoreConnectionState == scsConnected && connection_->Connected())
        connectionReady_ = true;
    if (OnStatusChanged)
        OnStatusChanged();
}
