// The button pairing dialog: talks to the button daemon's WebSocket proxy on
// port 5553 of the page's host through the button client library (fliclib,
// its FlicClient). Without the library or the daemon the dialog says so and
// offers no discovery.
var ovFlicButtons = (function () {
  'use strict';

  var client = null;
  var wizard = null;
  var buttons = {};

  function proxyUrl() {
    return 'ws://' + window.location.hostname + ':5553';
  }

  function status(text) {
    $('#flicStatus').text(text);
  }

  function progress(text) {
    $('#flicProgress').text(text);
  }

  function render() {
    var body = $('#flicButtons tbody').empty();
    Object.keys(buttons).sort().forEach(function (address) {
      var b = buttons[address];
      // Daemon texts stay text: a button's name or state is never markup.
      $('<tr></tr>')
        .append($('<td></td>').text(address))
        .append($('<td></td>').text(b.connection))
        .append($('<td></td>').text(b.pressed ? 'pressed' : 'released'))
        .appendTo(body);
    });
  }

  function watch(address) {
    buttons[address] = { connection: 'Disconnected', pressed: false };
    var channel = new FlicConnectionChannel(address, {
      connectionStatusChanged: function (connectionStatus) {
        buttons[address].connection = connectionStatus;
        render();
      },
      buttonUpOrDown: function (clickType) {
        buttons[address].pressed = clickType === 'ButtonDown';
        render();
      }
    });
    client.addConnectionChannel(channel);
    render();
  }

  function setScanning(on) {
    $('#flicScan').text(on ? 'Stop button discovery' : 'Start button discovery');
  }

  function stopScan() {
    if (wizard)
      client.cancelScanWizard(wizard);
    wizard = null;
    setScanning(false);
  }

  function startScan() {
    var own = new FlicScanWizard();
    wizard = own;
    own.on('foundPrivateButton', function () {
      progress('Your button is private. Hold it down for 7 seconds to make it public.');
    });
    own.on('foundPublicButton', function (address, name) {
      progress('Found button ' + address + ' (' + name + '), connecting...');
    });
    own.on('buttonConnected', function () {
      progress('Connected, verifying...');
    });
    own.on('completed', function (result, address) {
      progress('Scan wizard completed: ' + result);
      // A cancelled wizard's late end must not stop the one started since.
      if (wizard === own) {
        wizard = null;
        setScanning(false);
      }
      if (result === 'WizardSuccess' && !buttons[address])
        watch(address);
    });
    client.addScanWizard(own);
    progress('Press and hold your button for 7 seconds.');
    setScanning(true);
  }

  function connect() {
    buttons = {};
    render();
    progress('');
    if (typeof FlicClient !== 'function') {
      status('The button library is not available.');
      return;
    }
    status('Connecting to ' + proxyUrl() + ' ...');
    client = new FlicClient(proxyUrl());
    client.once('ready', function () {
      status('Connected to the button daemon.');
      $('#flicScan').prop('disabled', false);
      client.getInfo(function (info) {
        (info.bdAddrOfVerifiedButtons || []).forEach(watch);
      });
    });
    client.on('close', function () {
      status('No connection to the button daemon.');
      $('#flicScan').prop('disabled', true);
      wizard = null;
      setScanning(false);
    });
    client.on('error', function () {
      status('No connection to the button daemon.');
    });
  }

  function open() {
    $('#flicScan').off('click').on('click', function () {
      if (wizard)
        stopScan();
      else
        startScan();
    });
    $('#flicButtonsDialog').off('hidden.bs.modal').on('hidden.bs.modal', function () {
      if (client) {
        stopScan();
        client.close();
        client = null;
      }
    });
    connect();
    $('#flicButtonsDialog').modal('show');
  }

  return { open: open };
}());
