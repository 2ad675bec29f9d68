/*
 * The service page and its tabs (ovWeb), and the box set-up page (ovInit).
 *
 * Whatever comes from the player, the server or the page's URL is put into
 * the page as text only (jQuery's .text / .val), never parsed as markup.
 */
var ovWeb = (function () {
  'use strict';

  var tabs = ['home', 'details', 'control', 'channel', 'hubdevices'];
  var localRoot = 'http://127.0.0.1:8080/';

  function pageParameter(name) {
    return new URLSearchParams(window.location.search).get(name);
  }

  function isHttpUrl(text) {
    return /^https?:\/\/[^\s/?#]+/i.test(text || '');
  }

  function withSlash(root) {
    return root.charAt(root.length - 1) === '/' ? root : root + '/';
  }

  function isLocalOrigin(origin) {
    return !origin || origin === 'null' || origin.indexOf('127.0.0.1') !== -1
      || origin.indexOf('localhost') !== -1 || origin.indexOf('::1') !== -1;
  }

  // The API root of the details and control tabs: the page parameter
  // webserviceRoot (an http or https URL), else this page's origin, port
  // included (the box's web server need not be on 8080); only a page without
  // a web origin (opened from a file) falls back to the usual local address.
  function defaultRoot() {
    var given = pageParameter('webserviceRoot');
    if (given !== null && isHttpUrl(given))
      return withSlash(given);
    var origin = window.location.origin;
    if (isHttpUrl(origin))
      return withSlash(origin);
    return localRoot;
  }

  // The server's own words in the body of a refusal: the last paragraph of
  // its error page (parsed as an inert document: nothing of it runs or
  // loads), or a body that is no page as it stands.
  function serverMessage(xhr) {
    var body = $.trim(String(xhr.responseText || ''));
    if (!body)
      return '';
    if (!/text\/html/i.test(String(xhr.getResponseHeader('Content-Type') || '')))
      return body.slice(0, 2000);
    var paragraphs = new DOMParser().parseFromString(body, 'text/html').querySelectorAll('body p');
    return paragraphs.length ? $.trim(paragraphs[paragraphs.length - 1].textContent) : '';
  }

  // What a failed call shows: the server's reason and, where it says more,
  // its message (what it refused in the request, the bus's words for a
  // player it could not reach), or, when no answer came at all, that the web
  // service itself was not reached, rather than jQuery's bare "error".
  function failureText(xhr, url) {
    if (!xhr.status)
      return 'No answer from the web service at ' + url.split('REST/')[0];
    var text = xhr.statusText || String(xhr.status);
    var message = serverMessage(xhr);
    return message && message !== text ? text + ': ' + message : text;
  }

  function root(field) {
    var value = $.trim($(field).val());
    return withSlash(isHttpUrl(value) ? value : defaultRoot());
  }

  function showUrl(element, url) {
    $(element).text(url);
  }

  function selectText(element) {
    var range = document.createRange();
    range.selectNodeContents(element);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function pretty(text) {
    try {
      return JSON.stringify(JSON.parse(text), null, 2);
    } catch (e) {
      return text;
    }
  }

  // A page from another host cannot send the daily code with its API calls
  // (the browser keeps the password the page was opened with to itself):
  // where the API asks for the code, the player tabs would only meet 401,
  // so they stay hidden as they are for such a page at every log level but
  // DEBUG.
  function playerTabsUsable() {
    if (isLocalOrigin(window.location.origin))
      return $.Deferred().resolve(true).promise();
    return $.ajax({ url: '/REST/auth/required', dataType: 'json', cache: false })
      .then(function (answer) { return Boolean(answer && answer.authRequired === false); },
        function () { return $.Deferred().resolve(false).promise(); });
  }

  function loadTabs() {
    var usable = playerTabsUsable();
    tabs.forEach(function (name) {
      var entry = $('#tabNav a[data-tab="' + name + '"]').parent();
      var panel = $('#' + name);
      if (name !== 'home')
        entry.hide();
      $.ajax({ url: 'tabs/' + name + '.html', dataType: 'html', cache: false })
        .done(function (html) {
          panel.html(html);
          if (name === 'details' || name === 'control')
            usable.done(function (yes) { entry.toggle(yes); });
          else
            entry.show();
          panel.find('[data-toggle="tooltip"]').tooltip();
        })
        .fail(function (xhr) {
          panel.empty().append($('<p class="tab-load-error text-danger"></p>').text(xhr.status + ' ' + xhr.statusText));
          entry.hide();
        });
    });
    $('[data-toggle="tooltip"]').tooltip();
    $(document).on('click', '.call-url', function () { selectText(this); });
  }

  function showOsName(element) {
    var os = String($(element).attr('data-os') || '');
    $(element).text(os.charAt(0).toUpperCase() + os.slice(1).toLowerCase());
  }

  function initDetailsTab() {
    $('#detailsRoot').val(defaultRoot());
    var toggle = function () {
      var playlist = $('#detailsFunction').val() === 'GetCurrentPlaylist';
      $('#details .playlist-param').prop('disabled', !playlist);
    };
    $('#detailsFunction').on('change', toggle);
    toggle();
    $('#detailsCall').on('click', function () {
      var fn = $('#detailsFunction').val();
      var url = root('#detailsRoot') + 'REST/PlayerDetails/' + encodeURIComponent(fn);
      if (fn === 'GetCurrentPlaylist') {
        url += '?' + $.param({
          screenNr: $('#detailsScreenNr').val(),
          splitNr: $('#detailsSplitNr').val(),
          spotList: $('#detailsSpotList').is(':checked') ? 'true' : 'false'
        });
      }
      showUrl('#detailsUrl', url);
      $('#detailsResult').text('');
      $.ajax({ url: url, dataType: 'text' })
        .done(function (text) { $('#detailsResult').text(pretty(text)); })
        .fail(function (xhr) { $('#detailsResult').text('Error: ' + failureText(xhr, url)); });
    });
  }

  function controlCall(fn, params, body) {
    var url = root('#controlRoot') + 'REST/PlayerControl/' + encodeURIComponent(fn);
    var query = $.param(params || {});
    if (query)
      url += '?' + query;
    showUrl('#controlUrl', url);
    $('#controlResult').text('');
    var request = { url: url, dataType: 'text' };
    if (body !== undefined) {
      request.type = 'POST';
      request.data = body;
      request.contentType = 'application/json';
      request.processData = false;
    }
    $.ajax(request)
      .done(function (text) { $('#controlResult').text('(OK) ' + pretty(text)); })
      .fail(function (xhr) { $('#controlResult').text('(Error) ' + failureText(xhr, url)); });
  }

  function fieldParams(fields, fixed) {
    var params = {};
    String(fields || '').split(',').forEach(function (pair) {
      var parts = pair.split(':');
      if (parts.length === 2)
        params[parts[0]] = $('#' + parts[1]).val();
    });
    String(fixed || '').split(',').forEach(function (pair) {
      var parts = pair.split(':');
      if (parts.length === 2)
        params[parts[0]] = parts[1];
    });
    return params;
  }

  function initControlTab() {
    $('#controlRoot').val(defaultRoot());
    $('#control').on('click', '.control-call', function () {
      controlCall($(this).attr('data-function'), fieldParams($(this).attr('data-params'), $(this).attr('data-fixed')));
    });
    var eventToggle = function () {
      var starts = $('#eventSubType').val().indexOf('Start') !== -1;
      $('#eventCode').prop('disabled', !starts);
      $('#eventPlaySpot').prop('disabled', !starts);
      $('#control .event-spot').prop('disabled', !starts || !$('#eventPlaySpot').is(':checked'));
    };
    $('#eventSubType, #eventPlaySpot').on('change', eventToggle);
    eventToggle();
    $('#eventCall').on('click', function () {
      var type = $('#eventSubType').val();
      var params = { messageSubType: type };
      var fn = 'TriggerEvent';
      if (type.indexOf('Start') !== -1) {
        params.eventCode = $('#eventCode').val();
        if ($('#eventPlaySpot').is(':checked')) {
          fn = 'TriggerEventPlaySpot';
          params.screenNr = $('#eventScreenNr').val();
          params.splitNr = $('#eventSplitNr').val();
          params.spotName = $('#eventSpotName').val();
        }
      }
      controlCall(fn, params);
    });
    $('#liveTagsCall').on('click', function () { controlCall('SetLiveTags', {}, $('#liveTagsBody').val()); });
  }

  function channelLog(text) {
    var stamp = new Date().toLocaleTimeString();
    var log = $('#debugLog');
    log.text(log.text() + stamp + ' ' + text + '\n');
  }

  function initChannelTab() {
    var lib = window.ZEZezeDidu;
    if (!lib)
      return;
    var heartbeat = null;
    lib.on('ReceiveSpotToSpotMessage', function (id, message) {
      $('#s2sLastId').text(id);
      $('#s2sLastMessage').text(message);
      channelLog('Spot to spot message ' + id);
    });
    lib.on('OnReadFile', function (data) { $('#fileReadResult').text(data); });
    lib.on('OnGetAllSpots', function () {
      var select = $('#jumpSpots').empty();
      Array.prototype.slice.call(arguments).forEach(function (name) {
        if (name)
          select.append($('<option></option>').val(name).text(name));
      });
    });
    lib.on('PlayCommand', function (command) {
      channelLog('Play command ' + command);
      if (command === 'Play')
        $('#debugFadingText').addClass('faded');
    });
    $('#s2sSend').on('click', function () {
      lib.sendSpotToSpotMessage($('#s2sIp').val(), $('#s2sId').val(), $('#s2sMessage').val());
    });
    lib.readyForSpotToSpotMessage();
    $('#fileWrite').on('click', function () { lib.writeFile($('#fileFolder').val(), $('#fileName').val(), $('#fileData').val()); });
    $('#fileRead').on('click', function () { lib.readFile($('#fileFolder').val(), $('#fileName').val()); });
    $('#mailSend').on('click', function () { lib.sendEmail($('#mailAddress').val(), $('#mailHeader').val(), $('#mailBody').val()); });
    $('#channelEventSend').on('click', function () { lib.sendEventCommand($('#channelEventType').val(), $('#channelEventName').val()); });
    $('#logSend').on('click', function () { lib.log($('#logText').val(), $('#logSeverity').val()); });
    $('#statSend').on('click', function () { lib.select($('#statText').val() + ';time_' + Date.now()); });
    $('#heartbeatToggle').on('click', function () {
      if (heartbeat) {
        clearInterval(heartbeat);
        heartbeat = null;
        $(this).text('Start Heartbeat');
      } else {
        lib.heartbeat(10000);
        heartbeat = setInterval(function () { lib.heartbeat(10000); }, 4000);
        $(this).text('Stop Heartbeat');
      }
    });
    $('#jumpLoad').on('click', function () { lib.getAllSpots(); });
    $('#jumpByName').on('click', function () { lib.playSpot($('#jumpSpots').val()); });
    $('#jumpById').on('click', function () { lib.playSpotBySpotInstanceId($('#jumpInstanceId').val(), $('#jumpBack').is(':checked')); });
    $('#debugQuit').on('click', function () { lib.quit(); });
    $('#debugPlay').on('click', function () { lib.orvantaPlayerToJSCallbackFunction('PlayCommand', 'Play'); });
    $('#debugParams').on('click', function () { channelLog('URL parameters: ' + window.location.search); });
    if (!lib.usesPreload())
      $('#debugFadingText').addClass('faded');
    lib.initComplete();
  }

  function ledFor(row) {
    var last = Math.max(Date.parse(row.lastReached) || 0, Date.parse(row.lastDiscovered) || 0);
    var stale = Date.now() - last > 30 * 60 * 1000;
    return $('<span class="led"></span>').addClass(stale ? 'led-red' : 'led-green')[0].outerHTML;
  }

  function textCell(value) {
    return $('<span></span>').text(value === undefined || value === null ? '' : String(value))[0].outerHTML;
  }

  function rowDetails(row) {
    var table = $('<table class="table table-condensed"></table>');
    [['Connection', row.connection], ['IP address', row.ip], ['Port', row.port], ['Host name', row.hostname],
      ['Last successful ping', row.lastReached], ['Last discovery', row.lastDiscovered],
      ['Categories', $.isArray(row.categories) ? row.categories.join(', ') : row.categories]].forEach(function (item) {
      table.append($('<tr></tr>').append($('<th></th>').text(item[0])).append($('<td></td>').text(item[1] === undefined ? '' : item[1])));
    });
    return table;
  }

  function initHubDevicesTab() {
    var table = $('#hubTable').DataTable({
      ajax: { url: '/REST/hub/comm/deviceList', dataSrc: '' },
      order: [[7, 'desc']],
      columns: [
        { data: null, orderable: false, className: 'details-control', defaultContent: '<span class="glyphicon glyphicon-plus"></span>' },
        { data: null, render: function (data, type, row) { return type === 'display' ? ledFor(row) : ''; } },
        { data: 'deviceId', render: function (data, type) { return type === 'display' ? textCell(data) : data; } },
        { data: 'deviceType', render: function (data, type) { return type === 'display' ? textCell(data) : data; } },
        { data: 'deviceName', render: function (data, type) { return type === 'display' ? textCell(data) : data; } },
        { data: 'host', render: function (data, type) {
          if (type !== 'display')
            return data;
          var link = $('<a target="_blank" rel="noopener"></a>').text(data || '');
          if (isHttpUrl('http://' + (data || '')))
            link.attr('href', 'http://' + data);
          return link[0].outerHTML;
        } },
        { data: 'firstDiscovered', render: function (data, type) { return type === 'display' ? textCell(data) : data; } },
        { data: 'lastReached', render: function (data, type) { return type === 'display' ? textCell(data) : data; } }
      ]
    });
    $('#hubTable tbody').on('click', 'td.details-control', function () {
      var row = table.row($(this).closest('tr'));
      if (row.child.isShown())
        row.child.hide();
      else
        row.child(rowDetails(row.data())).show();
    });
    var timer = null;
    $('#hubRefresh').on('click', function () { table.ajax.reload(); });
    $('#hubAutorefresh').on('change', function () {
      if (this.checked)
        timer = setInterval(function () { table.ajax.reload(); }, 5000);
      else if (timer)
        clearInterval(timer);
    });
    $.ajax({ url: '/REST/ov/addons/ovOverseer/has/flicd', cache: false })
      .done(function () { $('#hubWizard').removeClass('hidden'); });
  }

  return {
    loadTabs: loadTabs,
    showOsName: showOsName,
    initDetailsTab: initDetailsTab,
    initControlTab: initControlTab,
    initChannelTab: initChannelTab,
    initHubDevicesTab: initHubDevicesTab,
    defaultRoot: defaultRoot
  };
}());

var ovInit = (function () {
  'use strict';

  // No user password can be stored on this box yet, so the password page
  // is never offered and the box is set up with an empty one.
  var userPasswordSupported = false;

  function show(page) {
    $('.init-slide').attr('hidden', true);
    $(page).removeAttr('hidden');
  }

  function start(os) {
    var askPassword = os === 'LINUX' && userPasswordSupported;
    var userPass = '';
    $('#userPass, #userPassRepeat').on('input', function () {
      var first = $('#userPass').val();
      $('#passwordSubmit').prop('disabled', first.length < 8 || first !== $('#userPassRepeat').val());
    });
    $('#passwordSubmit').on('click', function () {
      userPass = $('#userPass').val();
      show('#initPage');
    });
    $('#initSubmit').on('click', function () {
      var body = {
        userPass: userPass,
        server: $('#server').val(),
        boxId: $('#boxId').val(),
        useHttps: $('#useHttps').is(':checked'),
        proxy: $('#proxy').val(),
        proxyUser: $('#proxyUser').val(),
        proxyPass: $('#proxyPass').val()
      };
      $('#initError').text('');
      $('#loader').removeAttr('hidden');
      $.ajax({ url: '/init', type: 'POST', data: JSON.stringify(body), contentType: 'application/json',
        processData: false, dataType: 'text' })
        .done(function () { show('#successPage'); })
        .fail(function (xhr) { $('#initError').text('Initialization unsuccessful. Reason: ' + xhr.statusText); })
        .always(function () { $('#loader').attr('hidden', true); });
    });
    show(askPassword ? '#passwordPage' : '#initPage');
  }

  return { start: start };
}());
