#pragma once

class QWidget;

/// The editor's "A&ssociation de fichiers..." command: asks, in a box with the
/// information icon and OK and Cancel, whether Korvane should refresh its
/// association with set files; on OK writes it again whatever is there now
/// (CreateAssociation), a failure stopping silently. Returns true when the
/// user answered OK.
bool AssociationCommand(QWidget* owner);
