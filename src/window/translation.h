#pragma once

// Installs the window's Chinese texts, built into the program, into the running application
// (once, however often it is called). False when the built-in translation could not be loaded;
// the window then shows its texts as written in the code.
bool install_translation();
