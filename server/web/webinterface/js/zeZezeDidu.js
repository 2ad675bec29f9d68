/*
 * Spot-base library: how an HTML spot talks to the player that shows it.
 *
 * A message is its name and its arguments joined by DELIMITER. It goes to the
 * first listener that exists: a function the player registered on the window,
 * the parent frame's CallFromJavaScript (a spot inside a container page), or
 * the host object's CallFromJavaScript / callFromJavaScript. The player
 * answers through ZEZezeDidu.orvantaPlayerToJSCallbackFunction(name, data)
 * with the data fields joined by the same delimiter.
 */
var ZEZezeDidu = (function () {
  'use strict';

  var VERSION = '2.0.0.2';
  var DELIMITER = '|+_-*|';
  var LogLevel = { Error: 'Error', Warning: 'Warning', Info: 'Info', Debug: 'Debug' };
  var Message = {
    GetAllSpots: 'GetAllSpots',
    Heartbeat: 'Heartbeat',
    InitComplete: 'InitComplete',
    Log: 'Log',
    PlaySpot: 'PlaySpot',
    PlaySpotBySpotInstanceId: 'PlaySpotBySpotInstanceId',
    ReadFile: 'ReadFile',
    ReadyForSpotToSpotMessage: 'ReadyForSpotToSpotMessage',
    Select: 'Select',
    SendEmailStandard: 'SendEmailStandard',
    SendEventCommand: 'SendEventCommand',
    SendSpotToSpotMessage: 'SendSpotToSpotMessage',
    Quit: 'Quit',
    WriteFile: 'WriteFile'
  };

  var handlers = {
    OnGetAllSpots: null,
    OnReadFile: null,
    PlayCommand: null,
    ReceiveSpotToSpotMessage: null
  };

  function parameter(name) {
    var query = window.location.search.replace(/^\?/, '').split('&');
    for (var i = 0; i < query.length; ++i) {
      var pair = query[i].split('=');
      if (decodeURIComponent(pair[0]) === name)
        return pair.length > 1 ? decodeURIComponent(pair.slice(1).join('=').replace(/\+/g, ' ')) : '';
    }
    return null;
  }

  function listener() {
    if (typeof window.orvantaJSToPlayerFunction === 'function')
      return function (name, data) { window.orvantaJSToPlayerFunction(name, data); };
    try {
      if (window.parent && window.parent !== window && typeof window.parent.CallFromJavaScript === 'function')
        return function (name, data) { window.parent.CallFromJavaScript(name, data); };
    } catch (e) {
      // A parent of another origin is no listener.
    }
    var host = window.external;
    if (host && typeof host.CallFromJavaScript === 'function')
      return function (name, data) { host.CallFromJavaScript(name, data); };
    if (host && typeof host.callFromJavaScript === 'function')
      return function (name, data) { host.callFromJavaScript(name, data); };
    return null;
  }

  function send(name) {
    var args = Array.prototype.slice.call(arguments, 1).map(function (value) {
      return value === undefined || value === null ? '' : String(value);
    });
    var call = listener();
    if (!call) {
      if (window.console)
        console.log('Player has no valid listener function, communication does not work!');
      return false;
    }
    call(name, args.join(DELIMITER));
    return true;
  }

  return {
    DELIMITER: DELIMITER,
    LogLevel: LogLevel,
    Message: Message,

    getVersion: function () { return VERSION; },
    // True when the spot must wait for the play command before it starts.
    usesPreload: function () { return parameter('usePreload') === 'true'; },
    urlParameter: parameter,
    send: send,

    // Registers what runs on a message of the player: 'OnGetAllSpots',
    // 'OnReadFile', 'PlayCommand' or 'ReceiveSpotToSpotMessage'.
    on: function (name, handler) {
      if (Object.prototype.hasOwnProperty.call(handlers, name))
        handlers[name] = handler;
    },

    getAllSpots: function () { return send(Message.GetAllSpots); },
    heartbeat: function (timeoutMs) { return send(Message.Heartbeat, timeoutMs); },
    initComplete: function () { return send(Message.InitComplete); },
    log: function (text, level) { return send(Message.Log, text, level || LogLevel.Info); },
    playSpot: function (name) { return send(Message.PlaySpot, name); },
    playSpotBySpotInstanceId: function (id, jumpBack) {
      return send(Message.PlaySpotBySpotInstanceId, id, jumpBack ? 'true' : 'false');
    },
    readFile: function (folder, file) { return send(Message.ReadFile, folder, file); },
    readyForSpotToSpotMessage: function () { return send(Message.ReadyForSpotToSpotMessage); },
    select: function (text) { return send(Message.Select, text); },
    sendEmail: function (address, header, body) { return send(Message.SendEmailStandard, address, header, body); },
    sendEventCommand: function (type, name) { return send(Message.SendEventCommand, type, name); },
    sendSpotToSpotMessage: function (ip, id, message) { return send(Message.SendSpotToSpotMessage, ip, id, message); },
    quit: function () { return send(Message.Quit); },
    writeFile: function (folder, file, data) { return send(Message.WriteFile, folder, file, data); },

    // Called by the player.
    orvantaPlayerToJSCallbackFunction: function (name, data) {
      var handler = handlers[name];
      if (typeof handler === 'function')
        handler.apply(null, String(data === undefined ? '' : data).split(DELIMITER));
    }
  };
}());
