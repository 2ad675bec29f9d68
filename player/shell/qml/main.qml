import QtQuick 2.15

// The player's root: it asks the window controller for the windows of its
// screen once loaded.
Item {
    id: root

    Component.onCompleted: {
        if (windowController)
            windowController.createScreens()
    }
}
