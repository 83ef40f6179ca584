#pragma once

// Shows an empty window of the editor's size and runs the message loop until the process is
// stopped: what any window of the framework costs while idle, the floor under the editor's own.
int showIdleWindow();
