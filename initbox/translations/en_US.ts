<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OrientationGroup</name>
    <message>
        <source>Screen </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current orientation:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotate Right</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>finishpage</name>
    <message>
        <source>Successfully initialized %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already initialized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click or press a key to reboot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click or press a key to quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The player will restart after a few seconds</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>initpage</name>
    <message>
        <source>Could not create the server connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undefined error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box ID already in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box ID does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Register signature failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please check connection and server address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server not reachable: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server reported an error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server answer without initialization result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server connection:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address without</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Box ID:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use HTTPS connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy settings (optional):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy user:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Initialize player</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>orientationpage</name>
    <message>
        <source>Could not rotate screen </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> .&lt;br&gt;Screen has to be rotated manually.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen Orientation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If this text is displayed correctly, your screen orientation is correct.&lt;br&gt;Otherwise change the orientation by pressing one of the buttons below.&lt;br&gt;If the screen remains black after 5 seconds please reboot.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use screen arrangement as set in operating system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save and continue</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>passwordpage</name>
    <message>
        <source>Set a password to continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords must at least have 8 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error when setting password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please set a user password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password is needed for administrative purposes through remote access, and has to be at least 8 characters long. You should not lose this password. &lt;br&gt;&lt;br&gt;Repeat the password and press Enter to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make sure that the correct keyboard layout is set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save and continue</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>systemsettingspage</name>
    <message>
        <source>Could not find an installed tool for these settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error while executing:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure your system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before you continue, make sure that the operating system is configured correctly. &lt;br&gt;Be aware that the settings made here may not be configurable via the Orvanta CMS.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Terminal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>welcome</name>
    <message>
        <source>Installation successful!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let&apos;s initialize the player...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
