// The program's feature controllers, added to a new main window.
#pragma once

class MainWindow;

// Adds every controller the program has, in the order their Destroy steps
// run.
void AddFeatureControllers(MainWindow& window);
