// The live page of a brick served by `ostrel sim --web` (or `ostrel serve --web`).
//
// The server pushes the brick's whole state as one JSON object over server-sent events
// whenever it changes. Each panel below turns its part of that object into cards; a new panel
// (a program, mailboxes, files) is one more addPanel() call with a key the server fills in.
'use strict';

const panels = [];

/// A panel: `key` names its part of the state, `columns` is how many cards wide it is (panels
/// share a row while they fit), build() makes its cards once, update() shows a new state
/// (called for every event, so it only touches what changed).
function addPanel(panel) {
  panels.push(panel);
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function setText(node, text) {
  const value = String(text);
  if (node.textContent !== value) node.textContent = value;
}

// ---- world changes (virtual brick only) ----------------------------------------------------

function showProblem(text) {
  const toast = document.getElementById('toast');
  toast.textContent = text;
  toast.hidden = false;
  clearTimeout(showProblem.timer);
  showProblem.timer = setTimeout(() => { toast.hidden = true; }, 4000);
}

// Posts one line of text to the server, saying on the page, in words, why it was refused or
// could not be sent at all.
async function post(path, line) {
  let response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body: line,
    });
  } catch (error) {
    showProblem(`${line}: the page's server did not answer; is ostrel sim (or serve) still running?`);
    return false;
  }
  if (!response.ok) showProblem(`${line}: ${(await response.text()).trim()}`);
  return response.ok;
}

// This page's own name, which its stream and its motor orders carry: the server stops every
// motor the page started when the page's stream ends (the tab closed, the connection dropped).
const PAGE = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

// One order for the motors, in the words of the tool: "run A 50", "move A 50 360",
// "drive BC 40 20", "stop A", "stop all".
function orderMotors(order) {
  return post(`api/motor?page=${PAGE}`, order);
}

// Sends one world line, the same language `ostrel sim` reads on its console.
function changeWorld(line) {
  return post('api/world', line);
}

// Presses one of the brick's buttons, as a finger on the brick would.
function pressButton(button) {
  return post('api/button', button);
}

// Sends a slider's value while it moves, at most every 100 ms, and its last value.
function worldSlider(label, min, max, unit, lineFor, step = 1) {
  const wrap = element('label', 'slider');
  const caption = element('span', 'slider-label', label);
  const input = element('input');
  input.type = 'range';
  input.min = min;
  input.max = max;
  input.step = step;
  const shown = element('span', 'slider-value');
  wrap.append(caption, input, shown);
  let last = 0;
  let pending = null;
  const send = () => {
    last = Date.now();
    pending = null;
    changeWorld(lineFor(input.value));
  };
  input.addEventListener('input', () => {
    setText(shown, `${input.value}${unit}`);
    if (pending === null) pending = setTimeout(send, Math.max(0, 100 - (Date.now() - last)));
  });
  return {
    node: wrap,
    set(value) {
      // Never move a slider under the user's finger.
      if (document.activeElement === input && pending !== null) return;
      if (document.activeElement !== input) input.value = value;
      setText(shown, `${input.value}${unit}`);
    },
  };
}

// ---- names of the brick's numbers --------------------------------------------------------

const RUN_STATES = { 0x00: 'idle', 0x10: 'ramping up', 0x20: 'running', 0x40: 'ramping down' };
const INPUT_TYPES = [
  'no sensor', 'switch', 'temperature', 'reflection', 'angle', 'light (lamp on)',
  'light (lamp off)', 'sound dB', 'sound dBA', 'custom', 'I2C', 'I2C 9 V', 'high speed',
  'color full', 'color red', 'color green', 'color blue', 'color (lamp off)',
];
const INPUT_MODES = {
  0x00: 'raw', 0x20: 'boolean', 0x40: 'transitions', 0x60: 'periods', 0x80: 'percent',
  0xa0: '°C', 0xc0: '°F', 0xe0: 'angle steps',
};
const COLORS = ['black', 'blue', 'green', 'yellow', 'red', 'white'];
const DEVICES = ['touch', 'light', 'sound', 'color', 'ultrasonic', 'compass', 'accel', 'irseeker',
  'color-hitechnic'];

// The sensors of the virtual brick's catalogue (gyro, eopd, ...), as the brick lists them.
let sensorModels = [];

// What a HiTechnic sensor or a catalogue sensor reads, as `ostrel sensor` says it; undefined
// for the LEGO sensors.
function hiTechnicReading(world) {
  if (world.sensed && world.sensed.length) {
    return world.sensed.map((q) => `${q.word} ${+q.value.toFixed(2)}${q.unit}`).join(' · ');
  }
  switch (world.device) {
    case 'irlink': return (world.heard || []).slice(-1)[0] || 'nothing sent';
    case 'compass': return `${world.heading}°`;
    case 'accel': return `x ${world.acceleration[0]} y ${world.acceleration[1]} z ${world.acceleration[2]}`;
    case 'irseeker': return world.infrared[0] ? `direction ${world.infrared[0]} of 9` : 'no infrared';
    case 'color-hitechnic': return `rgb ${world.rgb.join(' ')}`;
    default: return undefined;
  }
}

function hex(value) {
  return `0x${value.toString(16).padStart(2, '0').toUpperCase()}`;
}

// ---- panels ------------------------------------------------------------------------------

// The line under the screen: the program that runs, or how the last one ended and why.
function showProgram(line, program) {
  let text = 'no program running';
  if (program && program.running) {
    text = `running ${program.running}`;
  } else if (program && program.last) {
    const how = { failed: 'stopped on an error', stopped: 'was stopped', ended: 'ended' }[program.ended];
    text = `no program running; ${program.last} ${how || program.ended}`;
    if (program.reason) text += `: ${program.reason}`;
  }
  setText(line, text);
  line.classList.toggle('failed', Boolean(program && !program.running && program.ended === 'failed'));
}

// The brick's LCD, 100 x 64 pixels drawn 4 times over in its own grey-green, with the four
// buttons laid out under it as on the brick.
const LCD = { width: 100, height: 64, scale: 4, ink: '#1d2a1a', glass: '#9fb08a' };

addPanel({
  key: 'screen',
  title: 'Screen',
  columns: 3,
  build(body) {
    const card = element('article', 'card screen');
    this.canvas = element('canvas', 'lcd');
    this.canvas.id = 'lcd';
    this.canvas.width = LCD.width * LCD.scale;
    this.canvas.height = LCD.height * LCD.scale;
    this.canvas.setAttribute('role', 'img');
    this.canvas.setAttribute('aria-label', "the brick's screen");
    const buttons = element('div', 'brick-buttons');
    for (const [button, label] of [['left', '◀'], ['enter', 'Enter'], ['right', '▶'],
      ['exit', 'Exit']]) {
      const key = element('button', `brick-button ${button}`, label);
      key.id = `button-${button}`;
      key.title = button;
      key.setAttribute('aria-label', button);
      key.addEventListener('click', () => pressButton(button));
      buttons.append(key);
    }
    this.program = element('p', 'program-line muted');
    this.program.id = 'program';
    card.append(this.canvas, buttons, this.program);
    body.append(card);
  },
  update(screen, state) {
    showProgram(this.program, state.program);
    // The same screen again (most events bring one) is not drawn again.
    if (screen === this.shown) return;
    this.shown = screen;
    const context = this.canvas.getContext('2d');
    context.fillStyle = LCD.glass;
    context.fillRect(0, 0, this.canvas.width, this.canvas.height);
    this.canvas.dataset.pages = screen || '';
    if (!screen) return;
    context.fillStyle = LCD.ink;
    // 8 pages of 100 columns, one byte for 8 pixels of a column, bit 0 at the top.
    for (let index = 0; index < screen.length / 2; index += 1) {
      const bits = parseInt(screen.substr(index * 2, 2), 16);
      const x = index % LCD.width;
      const top = Math.floor(index / LCD.width) * 8;
      for (let bit = 0; bit < 8; bit += 1) {
        if (bits & (1 << bit)) {
          context.fillRect(x * LCD.scale, (top + bit) * LCD.scale, LCD.scale - 0.5, LCD.scale - 0.5);
        }
      }
    }
  },
});

// A number box with its label, for the motor controls.
function numberField(label, value, lowest, highest) {
  const field = element('label', 'field', label);
  const input = element('input');
  input.type = 'number';
  input.value = value;
  input.min = lowest;
  input.max = highest;
  field.append(input);
  return { field, input };
}

function orderButton(label, onClick) {
  const node = element('button', 'order', label);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

// Run the motor at a power, move it a number of degrees, stop it.
function motorControls(port) {
  const box = element('div', 'motor-controls');
  const power = numberField('power', 50, -100, 100);
  const degrees = numberField('degrees', 360, 1, 1000000);
  const run = orderButton('Run', () => orderMotors(`run ${port} ${power.input.value}`));
  run.id = `motor-${port}-run`;
  const move = orderButton('Move', () =>
    orderMotors(`move ${port} ${power.input.value} ${degrees.input.value}`));
  move.id = `motor-${port}-move`;
  const stop = orderButton('Stop', () => orderMotors(`stop ${port}`));
  stop.id = `motor-${port}-stop`;
  power.input.id = `motor-${port}-power`;
  degrees.input.id = `motor-${port}-degrees`;
  box.append(power.field, degrees.field, run, move, stop);
  return box;
}

// Two motors as a robot's wheels, kept in step by the brick, with a turn.
function driveControls() {
  const card = element('article', 'card drive');
  const head = element('div', 'card-head');
  head.append(element('span', 'drive-title', 'Drive two motors'));
  const ports = element('select');
  ports.id = 'drive-ports';
  ports.setAttribute('aria-label', 'left and right wheel');
  for (const pair of ['BC', 'CB', 'AB', 'BA', 'AC', 'CA']) {
    const option = element('option', '', `${pair[0]} left, ${pair[1]} right`);
    option.value = pair;
    ports.append(option);
  }
  const power = numberField('power', 40, -100, 100);
  const turn = numberField('turn', 0, -100, 100);
  power.input.id = 'drive-power';
  turn.input.id = 'drive-turn';
  const drive = orderButton('Drive', () =>
    orderMotors(`drive ${ports.value} ${power.input.value} ${turn.input.value}`));
  drive.id = 'drive-go';
  const stop = orderButton('Stop', () => orderMotors(`stop ${ports.value[0]}`)
    .then(() => orderMotors(`stop ${ports.value[1]}`)));
  stop.id = 'drive-stop';
  const box = element('div', 'motor-controls');
  box.append(ports, power.field, turn.field, drive, stop);
  card.append(head, box);
  return card;
}

addPanel({
  key: 'motors',
  title: 'Motors',
  columns: 3,
  build(body) {
    this.cards = ['A', 'B', 'C'].map((port) => {
      const card = element('article', 'card motor');
      card.dataset.motor = port;
      const head = element('div', 'card-head');
      head.append(element('span', 'port', port), element('span', 'run-state badge'));
      const dial = element('div', 'dial');
      const needle = element('div', 'needle');
      dial.append(needle, element('div', 'hub'));
      const big = element('div', 'big');
      big.append(element('span', 'rotation', '0'), element('span', 'unit', '°'));
      const power = element('div', 'power');
      const bar = element('div', 'power-bar');
      power.append(bar, element('span', 'power-text'));
      const facts = element('dl', 'facts');
      const fields = {};
      for (const [name, label] of [['speed', 'speed'], ['tacho_count', 'tacho'],
        ['block_tacho_count', 'block'], ['rotation_count', 'rotation']]) {
        facts.append(element('dt', '', label));
        fields[name] = element('dd', name);
        facts.append(fields[name]);
      }
      const reading = element('div', 'reading');
      reading.append(big, dial);
      card.append(head, reading, power, facts, motorControls(port));
      body.append(card);
      return { card, needle, bar, fields };
    });
    body.append(driveControls());
  },
  update(motors) {
    motors.forEach((motor, index) => {
      const view = this.cards[index];
      const card = view.card;
      setText(card.querySelector('.rotation'), motor.rotation_count);
      const state = RUN_STATES[motor.run_state] || hex(motor.run_state);
      const badge = card.querySelector('.run-state');
      setText(badge, state);
      badge.classList.toggle('active', motor.run_state !== 0);
      view.needle.style.transform = `rotate(${motor.tacho_count % 360}deg)`;
      const power = Math.max(-100, Math.min(100, motor.power));
      view.bar.style.width = `${Math.abs(power) / 2}%`;
      view.bar.style.left = power < 0 ? `${50 - Math.abs(power) / 2}%` : '50%';
      setText(card.querySelector('.power-text'), `power ${motor.power}`);
      setText(view.fields.speed, `${motor.speed} °/s`);
      setText(view.fields.tacho_count, motor.tacho_count);
      setText(view.fields.block_tacho_count, motor.block_tacho_count);
      setText(view.fields.rotation_count, motor.rotation_count);
    });
  },
});

addPanel({
  key: 'sound',
  title: 'Sound',
  columns: 1,
  build(body) {
    this.card = element('article', 'card sound');
    this.card.append(element('div', 'big tone'), element('div', 'muted tone-detail'));
    body.append(this.card);
  },
  update(sound) {
    this.card.classList.toggle('playing', sound.playing);
    setText(this.card.querySelector('.tone'), sound.playing ? `♪ ${sound.frequency} Hz` : 'silent');
    setText(this.card.querySelector('.tone-detail'), sound.frequency
      ? `${sound.playing ? 'playing' : 'last'}: ${sound.frequency} Hz for ${sound.duration_ms} ms`
      : 'no tone played yet');
  },
});

// The controls for what a virtual brick's device sees; rebuilt when another device is plugged.
function worldControls(port, world) {
  const box = element('div', 'world');
  const controls = {};
  switch (world.device) {
    case 'touch': {
      const button = element('button', 'press');
      button.type = 'button';
      button.addEventListener('click', () => {
        const pressed = button.getAttribute('aria-pressed') === 'true';
        changeWorld(`${pressed ? 'release' : 'press'} ${port}`);
      });
      box.append(button);
      controls.update = (seen) => {
        button.setAttribute('aria-pressed', String(seen.pressed));
        setText(button, seen.pressed ? 'Pressed · release' : 'Press');
      };
      break;
    }
    case 'light': {
      const lit = worldSlider('lit', 0, 100, '%', (v) => `light ${port} ${v} ${controls.ambient}`);
      const dark = worldSlider('dark', 0, 100, '%', (v) => `light ${port} ${controls.reflected} ${v}`);
      box.append(lit.node, dark.node);
      controls.update = (seen) => {
        controls.reflected = seen.reflected;
        controls.ambient = seen.ambient;
        lit.set(seen.reflected);
        dark.set(seen.ambient);
      };
      break;
    }
    case 'sound': {
      const level = worldSlider('level', 0, 100, '%', (v) => `sound ${port} ${v}`);
      box.append(level.node);
      controls.update = (seen) => level.set(seen.sound);
      break;
    }
    case 'color': {
      const swatches = element('div', 'swatches');
      const buttons = COLORS.map((name) => {
        const button = element('button', `swatch swatch-${name}`);
        button.type = 'button';
        button.title = name;
        button.setAttribute('aria-label', name);
        button.addEventListener('click', () => changeWorld(`color ${port} ${name} ${controls.intensity}`));
        swatches.append(button);
        return button;
      });
      const intensity = worldSlider('intensity', 0, 100, '%',
        (v) => `color ${port} ${COLORS[controls.color - 1]} ${v}`);
      box.append(swatches, intensity.node);
      controls.update = (seen) => {
        controls.color = seen.color;
        controls.intensity = seen.intensity;
        buttons.forEach((button, index) => button.classList.toggle('chosen', index + 1 === seen.color));
        intensity.set(seen.intensity);
      };
      break;
    }
    case 'ultrasonic': {
      const distance = worldSlider('obstacle', 0, 255, ' cm', (v) => `distance ${port} ${v}`);
      box.append(distance.node);
      controls.update = (seen) => distance.set(Math.round(seen.distance));
      break;
    }
    case 'compass': {
      const heading = worldSlider('heading', 0, 359, '°', (v) => `heading ${port} ${v}`);
      box.append(heading.node);
      controls.update = (seen) => heading.set(seen.heading);
      break;
    }
    case 'irseeker': {
      const direction = worldSlider('direction', 0, 9, '',
        (v) => `infrared ${port} ${v} ${controls.strength || 180}`);
      box.append(direction.node);
      controls.update = (seen) => {
        controls.strength = seen.infrared[1];
        direction.set(seen.infrared[0]);
      };
      break;
    }
    default: {
      // A catalogue sensor: a slider for each thing it senses, and what it was told.
      const sliders = (world.sensed || []).map((q) => {
        // A narrow span (an acceleration of -8 to 8 g) in fine steps, a wide one whole.
        const step = q.high - q.low <= 20 ? 0.05 : 1;
        const slider = worldSlider(q.word, q.low, q.high, q.unit, (v) => `${q.word} ${port} ${v}`,
          step);
        box.append(slider.node);
        return slider;
      });
      const heard = element('div', 'heard muted');
      box.append(heard);
      controls.update = (seen) => {
        (seen.sensed || []).forEach((q, index) => sliders[index] && sliders[index].set(q.value));
        setText(heard, (seen.heard || []).slice(-3).join(' · '));
      };
    }
  }
  const plug = element('select', 'plug');
  plug.setAttribute('aria-label', `device on port ${port}`);
  for (const device of ['', ...DEVICES, ...sensorModels]) {
    const option = element('option', '', device || 'nothing plugged');
    option.value = device;
    option.selected = device === world.device;
    plug.append(option);
  }
  plug.addEventListener('change', () => {
    changeWorld(plug.value ? `plug ${port} ${plug.value}` : `unplug ${port}`);
  });
  box.append(plug);
  return { node: box, device: world.device, update: controls.update };
}

addPanel({
  key: 'inputs',
  title: 'Sensors',
  columns: 4,
  build(body) {
    this.cards = [1, 2, 3, 4].map((port) => {
      const card = element('article', 'card input');
      card.dataset.input = String(port);
      const head = element('div', 'card-head');
      head.append(element('span', 'port', String(port)), element('span', 'device'),
        element('span', 'valid badge'));
      const big = element('div', 'big');
      big.append(element('span', 'scaled', '0'));
      const setup = element('div', 'setup muted');
      const facts = element('dl', 'facts');
      const fields = {};
      for (const name of ['raw', 'normalized']) {
        facts.append(element('dt', '', name));
        fields[name] = element('dd', name);
        facts.append(fields[name]);
      }
      card.append(head, big, setup, facts);
      body.append(card);
      return { card, fields, world: null };
    });
  },
  update(inputs, state) {
    sensorModels = state.sensor_models || [];
    inputs.forEach((input, index) => {
      const view = this.cards[index];
      const card = view.card;
      const world = input.world;
      setText(card.querySelector('.device'), world ? (world.device || 'empty') : '');
      const valid = card.querySelector('.valid');
      setText(valid, input.valid ? 'valid' : 'settling');
      valid.classList.toggle('active', input.valid);
      // In full-color mode the scaled value is a color number; an ultrasonic sensor's reading
      // comes over I2C, so the obstacle it sees says more than the analog value.
      let shown = input.scaled;
      if (input.type === 0x0d && input.valid) shown = COLORS[input.scaled - 1] || shown;
      if (world && world.device === 'ultrasonic') shown = `${Math.round(world.distance)} cm`;
      // The HiTechnic sensors answer over I2C too: what they see is their reading.
      if (world) shown = hiTechnicReading(world) ?? shown;
      setText(card.querySelector('.scaled'), shown);
      const type = INPUT_TYPES[input.type] || hex(input.type);
      const mode = INPUT_MODES[input.mode & 0xe0] || hex(input.mode);
      setText(card.querySelector('.setup'), `${type} · ${mode}`);
      setText(view.fields.raw, input.raw);
      setText(view.fields.normalized, input.normalized);
      if (world && state.world_editable) {
        if (!view.world || view.world.device !== world.device) {
          if (view.world) view.world.node.remove();
          view.world = worldControls(input.port, world);
          card.append(view.world.node);
        }
        view.world.update(world);
      }
    });
  },
});

// ---- the page ----------------------------------------------------------------------------

function showBrick(state) {
  setText(document.getElementById('name'), state.name || 'NXT');
  document.title = `${state.name || 'NXT'} · ostrel`;
  setText(document.getElementById('link'), state.link);
  const volts = state.battery_millivolts / 1000;
  setText(document.getElementById('battery'), state.battery_millivolts < 0 ? '– V' : `${volts.toFixed(2)} V`);
  // A brick runs from about 6.5 V (flat) to 9 V (six fresh cells).
  const fill = Math.max(0, Math.min(1, (volts - 6.5) / 2.5));
  const bar = document.getElementById('battery-fill');
  bar.style.width = `${fill * 100}%`;
  bar.classList.toggle('low', fill < 0.25);
  const settings = [];
  if (state.volume >= 0) settings.push(`volume ${state.volume}/4`);
  if (state.sleep_limit_ms === 0) settings.push('never sleeps');
  else if (state.sleep_limit_ms > 0) settings.push(`sleeps after ${Math.round(state.sleep_limit_ms / 60000)} min`);
  setText(document.getElementById('settings'), settings.join(' · '));
  const status = document.getElementById('status');
  setText(status, state.reachable ? 'live' : `brick not answering: ${state.problem}`);
  status.classList.toggle('live', state.reachable);
}

function start() {
  const container = document.getElementById('panels');
  for (const panel of panels) {
    const section = element('section', `panel panel-${panel.key}`);
    const columns = panel.columns || 4;
    section.style.flex = `${columns} 1 ${columns * 16}rem`;
    section.append(element('h2', '', panel.title));
    const body = element('div', 'cards');
    section.append(body);
    container.append(section);
    panel.build(body);
  }
  document.getElementById('stop-all').addEventListener('click', () => orderMotors('stop all'));
  const events = new EventSource(`api/events?page=${PAGE}`);
  // A page kept for the back button would hold its stream, and so its motors, going: leaving
  // ends the stream, and the server stops what the page started.
  window.addEventListener('pagehide', () => events.close());
  const status = document.getElementById('status');
  events.addEventListener('state', (event) => {
    const state = JSON.parse(event.data);
    showBrick(state);
    for (const panel of panels) {
      if (state[panel.key] !== undefined) panel.update(state[panel.key], state);
    }
  });
  events.addEventListener('error', () => {
    setText(status, 'reconnecting…');
    status.classList.remove('live');
  });
}

// After every script of the page has added its panels.
document.addEventListener('DOMContentLoaded', start);
