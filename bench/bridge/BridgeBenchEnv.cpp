// The bridge test environment, shared with the tests.
#include "../../tests/bridge/exchange/BridgeTestEnv.cpp"
