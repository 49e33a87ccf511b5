#pragma once
// What the shared routines and the host objects need of the main data module, which lives
// for the whole run once created. The main data module implements this class and registers
// itself when it is created (and unregisters when it is destroyed); before that there is no
// store connection.
class TMyConnection;

class IMainDataServices {
public:
    virtual ~IMainDataServices() = default;
    // ZConnection1, the store connection owned by the main data module.
    virtual TMyConnection* ZConnection1() = 0;
    // The connection used when a caller passes none.
    virtual TMyConnection* Connection() = 0;
    // False while the store connection is being reconnected.
    virtual bool ConnectionReady() = 0;
};

// The main data module, or null when it does not exist (yet, or any more).
IMainDataServices* MainDataServices();
// Registers the main data module (null when it is destroyed); returns the one before.
IMainDataServices* SetMainDataServices(IMainDataServices* services);
