<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>OrientationGroup</name>
    <message>
        <source>Screen </source>
        <translation>Bildschirm </translation>
    </message>
    <message>
        <source>Current orientation:</source>
        <translation>Aktuelle Ausrichtung:</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Rotate Left</source>
        <translation>Links drehen</translation>
    </message>
    <message>
        <source>Rotate Right</source>
        <translation>Rechts drehen</translation>
    </message>
</context>
<context>
    <name>finishpage</name>
    <message>
        <source>Successfully initialized %1</source>
        <translation>%1 erfolgreich initialisiert</translation>
    </message>
    <message>
        <source>%1 is already initialized</source>
        <translation>%1 ist bereits initialisiert</translation>
    </message>
    <message>
        <source>Click or press a key to reboot</source>
        <translation>Klicken oder Taste drücken zum Neustarten</translation>
    </message>
    <message>
        <source>Click or press a key to quit</source>
        <translation>Klicken oder Taste drücken zum Beenden</translation>
    </message>
    <message>
        <source>The player will restart after a few seconds</source>
        <translation>Der Player startet in wenigen Sekunden neu</translation>
    </message>
</context>
<context>
    <name>initpage</name>
    <message>
        <source>Could not create the server connection.</source>
        <translation>Die Serververbindung konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Could not save the settings.</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Undefined error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Box ID already in use</source>
        <translation>Box-ID wird bereits verwendet</translation>
    </message>
    <message>
        <source>Box ID does not exist</source>
        <translation>Box-ID existiert nicht</translation>
    </message>
    <message>
        <source>General error</source>
        <translation>Allgemeiner Fehler</translation>
    </message>
    <message>
        <source>Register signature failed</source>
        <translation>Registrieren der Signatur fehlgeschlagen</translation>
    </message>
    <message>
        <source>Please check connection and server address.</source>
        <translation>Bitte Verbindung und Serveradresse prüfen.</translation>
    </message>
    <message>
        <source>Server not reachable: %1</source>
        <translation>Server nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>Server reported an error: %1</source>
        <translation>Der Server meldet einen Fehler: %1</translation>
    </message>
    <message>
        <source>Server answer without initialization result</source>
        <translation>Antwort des Servers ohne Initialisierungsergebnis</translation>
    </message>
    <message>
        <source>Server connection:</source>
        <translation>Serververbindung:</translation>
    </message>
    <message>
        <source>Server address:</source>
        <translation>Serveradresse:</translation>
    </message>
    <message>
        <source>Address without</source>
        <translation>Adresse ohne</translation>
    </message>
    <message>
        <source>Box ID:</source>
        <translation>Box-ID:</translation>
    </message>
    <message>
        <source>Use HTTPS connection</source>
        <translation>HTTPS-Verbindung verwenden</translation>
    </message>
    <message>
        <source>Proxy settings (optional):</source>
        <translation>Proxy-Einstellungen (optional):</translation>
    </message>
    <message>
        <source>Proxy URL:</source>
        <translation>Proxy-URL:</translation>
    </message>
    <message>
        <source>Proxy user:</source>
        <translation>Proxy-Benutzer:</translation>
    </message>
    <message>
        <source>Proxy password:</source>
        <translation>Proxy-Passwort:</translation>
    </message>
    <message>
        <source>Initialize player</source>
        <translation>Player initialisieren</translation>
    </message>
</context>
<context>
    <name>orientationpage</name>
    <message>
        <source>Could not rotate screen </source>
        <translation>Bildschirm konnte nicht gedreht werden: </translation>
    </message>
    <message>
        <source> .&lt;br&gt;Screen has to be rotated manually.</source>
        <translation> .&lt;br&gt;Der Bildschirm muss manuell gedreht werden.</translation>
    </message>
    <message>
        <source>Screen Orientation</source>
        <translation>Bildschirmausrichtung</translation>
    </message>
    <message>
        <source>If this text is displayed correctly, your screen orientation is correct.&lt;br&gt;Otherwise change the orientation by pressing one of the buttons below.&lt;br&gt;If the screen remains black after 5 seconds please reboot.</source>
        <translation>Wenn dieser Text richtig angezeigt wird, ist die Bildschirmausrichtung korrekt.&lt;br&gt;Andernfalls die Ausrichtung mit einer der Schaltflächen unten ändern.&lt;br&gt;Bleibt der Bildschirm nach 5 Sekunden schwarz, bitte neu starten.</translation>
    </message>
    <message>
        <source>Use screen arrangement as set in operating system</source>
        <translation>Bildschirmanordnung des Betriebssystems verwenden</translation>
    </message>
    <message>
        <source>Save and continue</source>
        <translation>Speichern und weiter</translation>
    </message>
</context>
<context>
    <name>passwordpage</name>
    <message>
        <source>Set a password to continue</source>
        <translation>Zum Fortfahren ein Passwort setzen</translation>
    </message>
    <message>
        <source>Passwords must at least have 8 characters</source>
        <translation>Passwörter müssen mindestens 8 Zeichen lang sein</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Passwörter stimmen nicht überein</translation>
    </message>
    <message>
        <source>Error when setting password</source>
        <translation>Fehler beim Setzen des Passworts</translation>
    </message>
    <message>
        <source>Please set a user password</source>
        <translation>Bitte ein Benutzerpasswort setzen</translation>
    </message>
    <message>
        <source>The password is needed for administrative purposes through remote access, and has to be at least 8 characters long. You should not lose this password. &lt;br&gt;&lt;br&gt;Repeat the password and press Enter to continue.</source>
        <translation>Das Passwort wird für die Verwaltung per Fernzugriff benötigt und muss mindestens 8 Zeichen lang sein. Dieses Passwort sollte nicht verloren gehen. &lt;br&gt;&lt;br&gt;Passwort wiederholen und zum Fortfahren Enter drücken.</translation>
    </message>
    <message>
        <source>Make sure that the correct keyboard layout is set</source>
        <translation>Auf das richtige Tastaturlayout achten</translation>
    </message>
    <message>
        <source>Save and continue</source>
        <translation>Speichern und weiter</translation>
    </message>
</context>
<context>
    <name>systemsettingspage</name>
    <message>
        <source>Could not find an installed tool for these settings.</source>
        <translation>Für diese Einstellungen ist kein Programm installiert.</translation>
    </message>
    <message>
        <source>Error while executing:</source>
        <translation>Fehler beim Ausführen:</translation>
    </message>
    <message>
        <source>Configure your system</source>
        <translation>System konfigurieren</translation>
    </message>
    <message>
        <source>Before you continue, make sure that the operating system is configured correctly. &lt;br&gt;Be aware that the settings made here may not be configurable via the Orvanta CMS.</source>
        <translation>Vor dem Fortfahren sicherstellen, dass das Betriebssystem richtig konfiguriert ist. &lt;br&gt;Die hier vorgenommenen Einstellungen sind eventuell nicht über das Orvanta CMS änderbar.</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation>Terminal</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
</context>
<context>
    <name>welcome</name>
    <message>
        <source>Installation successful!</source>
        <translation>Installation erfolgreich!</translation>
    </message>
    <message>
        <source>Let&apos;s initialize the player...</source>
        <translation>Jetzt wird der Player initialisiert...</translation>
    </message>
</context>
</TS>
