/*
 * Wizard-base library: how a wizard spot talks to its container page.
 *
 * The container (the parent frame's ascInterface) hands the spot its JSON
 * data, single-element updates, play, stop and element selection; the spot
 * answers "spotReady", "spotInitComplete" (once) and "selectElement" through
 * the container's callContainerFunction, and logs through the container's
 * log function, else the console.
 */
var OVWizardBase = (function () {
  'use strict';

  var VERSION = '1.0.0.4';

  function container() {
    try {
      if (window.parent && window.parent !== window && window.parent.ascInterface)
        return window.parent.ascInterface;
    } catch (e) {
      // A container of another origin cannot be reached.
    }
    return null;
  }

  function OVWizardBase(options) {
    options = options || {};
    this.onData = options.onData || null;
    this.onElementUpdate = options.onElementUpdate || null;
    this.onPlay = options.onPlay || null;
    this.onStop = options.onStop || null;
    this.onSelectElement = options.onSelectElement || null;
    this.data = null;
    this.elements = {};
    this.media = {};
    this.initCompleteSent = false;
    window.ovWizardInstance = this;
  }

  OVWizardBase.getVersion = function () { return VERSION; };

  OVWizardBase.prototype.callContainer = function (name, argument) {
    var target = container();
    if (target && typeof target.callContainerFunction === 'function') {
      target.callContainerFunction(name, argument === undefined ? '' : argument);
      return true;
    }
    return false;
  };

  OVWizardBase.prototype.log = function (text) {
    var target = container();
    if (target && typeof target.log === 'function')
      target.log(String(text));
    else if (window.console)
      console.log(String(text));
  };

  // The spot's whole JSON data (text or object): caches its elements and
  // media by id.
  OVWizardBase.prototype.setData = function (json) {
    var data = typeof json === 'string' ? JSON.parse(json) : json;
    this.data = data;
    this.elements = {};
    this.media = {};
    var self = this;
    (data && data.elements ? data.elements : []).forEach(function (element) {
      if (element && element.id !== undefined)
        self.elements[element.id] = element;
    });
    (data && data.media ? data.media : []).forEach(function (item) {
      if (item && item.id !== undefined)
        self.media[item.id] = item;
    });
    if (this.onData)
      this.onData(data);
  };

  OVWizardBase.prototype.updateElement = function (json) {
    var element = typeof json === 'string' ? JSON.parse(json) : json;
    if (element && element.id !== undefined)
      this.elements[element.id] = element;
    if (this.onElementUpdate)
      this.onElementUpdate(element);
  };

  OVWizardBase.prototype.element = function (id) { return this.elements[id]; };
  OVWizardBase.prototype.mediaItem = function (id) { return this.media[id]; };

  OVWizardBase.prototype.play = function () { if (this.onPlay) this.onPlay(); };
  OVWizardBase.prototype.stop = function () { if (this.onStop) this.onStop(); };
  OVWizardBase.prototype.selectElementFromContainer = function (id) {
    if (this.onSelectElement)
      this.onSelectElement(id);
  };

  OVWizardBase.prototype.spotReady = function () { return this.callContainer('spotReady'); };
  OVWizardBase.prototype.spotInitComplete = function () {
    if (this.initCompleteSent)
      return false;
    this.initCompleteSent = true;
    return this.callContainer('spotInitComplete');
  };
  OVWizardBase.prototype.selectElement = function (id) { return this.callContainer('selectElement', id); };

  return OVWizardBase;
}());
