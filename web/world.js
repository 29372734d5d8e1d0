// The virtual brick's robot world seen from above: the mat, its zones and walls, the robot, its
// path, where each sensor looks and what it sees. Drag the robot to move it, its nose to turn it.
'use strict';

const MAT = { longest: 960, handle: 60, grab: 14 };
const SENSOR_COLOURS = { touch: '#d9480f', light: '#e8590c', color: '#e8590c', ultrasonic: '#1c7ed6',
  sound: '#868e96', compass: '#5f3dc4', gyro: '#5f3dc4' };

addPanel({
  key: 'mat',
  title: 'World',
  columns: 6,
  build(body) {
    // Only a virtual brick has a world: the panel shows once the state brings one.
    this.section = body.parentElement;
    this.section.hidden = true;
    const card = element('article', 'card world');
    const bar = element('div', 'world-bar');
    this.choice = element('select', 'world-choice');
    this.choice.id = 'world-choice';
    this.choice.setAttribute('aria-label', 'world');
    this.choice.addEventListener('change', () => changeWorld(`world ${this.choice.value}`));
    this.pause = element('button', 'world-pause', 'pause');
    this.pause.id = 'world-pause';
    this.pause.addEventListener('click', () => changeWorld(this.lifted ? 'world resume' : 'world pause'));
    this.reset = element('button', 'world-reset', 'reset');
    this.reset.id = 'world-reset';
    this.reset.addEventListener('click', () => changeWorld('world reset'));
    this.where = element('span', 'world-pose muted');
    this.where.id = 'world-pose';
    bar.append(this.choice, this.pause, this.reset, this.where);
    this.canvas = element('canvas', 'world-canvas');
    this.canvas.id = 'world-canvas';
    this.canvas.setAttribute('role', 'img');
    this.canvas.setAttribute('aria-label', 'the robot in its world, seen from above');
    this.readings = element('ul', 'world-readings');
    this.readings.id = 'world-readings';
    card.append(bar, this.canvas, this.readings);
    body.append(card);
    this.picture = new Image();
    this.picture.addEventListener('load', () => this.draw());
    this.listenForDrags();
  },

  update(mat) {
    this.section.hidden = false;
    this.mat = mat;
    // A world file loaded at the console is shown, but only built-in worlds are chosen here.
    const fromFile = mat.loaded && !mat.worlds.includes(mat.name) ? mat.name : null;
    const options = ['off', ...mat.worlds, ...(fromFile ? [fromFile] : [])];
    if ([...this.choice.options].map((option) => option.value).join('\n') !== options.join('\n')) {
      this.choice.replaceChildren(...options.map((name) => {
        const option = element('option', '', name === 'off' ? 'no world' : name);
        option.value = name;
        option.disabled = name === fromFile;
        return option;
      }));
    }
    if (document.activeElement !== this.choice) {
      this.choice.value = mat.loaded ? mat.name : 'off';
    }
    this.pause.disabled = !mat.loaded;
    this.reset.disabled = !mat.loaded;
    this.canvas.hidden = !mat.loaded;
    if (!mat.loaded) {
      setText(this.where, 'no world: choose one');
      this.readings.replaceChildren();
      return;
    }
    this.lifted = mat.lifted;
    setText(this.pause, mat.lifted ? 'resume' : 'pause');
    const [x, y, heading] = this.dragged || mat.pose;
    setText(this.where, `x ${Math.round(x)} mm · y ${Math.round(y)} mm · heading ${Math.round(heading) % 360}°` +
      (mat.lifted ? ' · paused (lifted)' : ''));
    if (this.revision !== mat.revision) {
      this.revision = mat.revision;
      const scale = MAT.longest / Math.max(mat.width, mat.height);
      this.canvas.width = Math.round(mat.width * scale);
      this.canvas.height = Math.round(mat.height * scale);
      this.scale = scale;
      this.picture.src = `api/mat.png?revision=${mat.revision}`;
    }
    const lines = mat.sensors.map((sensor) => `${sensor.port} ${sensor.kind}: ${sensor.reading}`);
    if (lines.join('\n') !== this.shownReadings) {
      this.shownReadings = lines.join('\n');
      this.readings.replaceChildren(...lines.map((line) => element('li', '', line)));
    }
    this.draw();
  },

  // Mat millimetres to canvas pixels and back (the mat's y runs up).
  toCanvas([x, y]) {
    return [x * this.scale, this.canvas.height - y * this.scale];
  },
  toMat(event) {
    const box = this.canvas.getBoundingClientRect();
    const px = (event.clientX - box.left) * (this.canvas.width / box.width);
    const py = (event.clientY - box.top) * (this.canvas.height / box.height);
    return [px / this.scale, (this.canvas.height - py) / this.scale];
  },

  draw() {
    const mat = this.mat;
    if (!mat || !mat.loaded || !this.scale) return;
    const context = this.canvas.getContext('2d');
    context.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (this.picture.complete && this.picture.naturalWidth) {
      context.drawImage(this.picture, 0, 0, this.canvas.width, this.canvas.height);
    }
    const path = (points, close) => {
      context.beginPath();
      points.forEach((point, index) => {
        const [px, py] = this.toCanvas(point);
        if (index === 0) context.moveTo(px, py); else context.lineTo(px, py);
      });
      if (close) context.closePath();
    };
    context.lineWidth = 1.5;
    context.strokeStyle = '#1c7ed6';
    context.fillStyle = '#1c7ed6';
    context.font = '12px sans-serif';
    for (const zone of mat.zones) {
      const [px, py] = this.toCanvas([zone.x, zone.y + zone.height]);
      context.strokeRect(px, py, zone.width * this.scale, zone.height * this.scale);
      context.fillText(zone.name, px + 3, py + 13);
    }
    for (const solid of mat.solids) {
      if (solid.kind === 'can') {
        const [px, py] = this.toCanvas(solid.points[0]);
        context.beginPath();
        context.arc(px, py, solid.radius * this.scale, 0, 2 * Math.PI);
        context.fillStyle = '#c92a2a';
        context.fill();
      } else {
        path(solid.points, solid.kind === 'block');
        context.lineWidth = 4;
        context.strokeStyle = '#7a4a1e';
        if (solid.kind === 'block') {
          context.fillStyle = '#7a4a1e';
          context.fill();
        }
        context.stroke();
      }
    }
    if (mat.trail.length > 1) {
      path(mat.trail, false);
      context.lineWidth = 2;
      context.strokeStyle = '#f08c00';
      context.stroke();
    }
    // Where each sensor looks: the ultrasonic's echo as a ray, the others as a dot.
    for (const sensor of mat.sensors) {
      const [ax, ay] = this.toCanvas(sensor.at);
      const [sx, sy] = this.toCanvas(sensor.sees);
      context.strokeStyle = SENSOR_COLOURS[sensor.kind] || '#495057';
      context.fillStyle = context.strokeStyle;
      if (sensor.kind === 'ultrasonic') {
        context.setLineDash([4, 4]);
        context.lineWidth = 1.5;
        context.beginPath();
        context.moveTo(ax, ay);
        context.lineTo(sx, sy);
        context.stroke();
        context.setLineDash([]);
      }
    }
    const footprint = this.dragged ? this.footprintAt(this.dragged) : mat.footprint;
    path(footprint, true);
    context.fillStyle = 'rgba(30, 60, 160, 0.25)';
    context.fill();
    context.lineWidth = 2;
    context.strokeStyle = '#1e3ca0';
    context.stroke();
    const [x, y, heading] = this.dragged || mat.pose;
    const nose = this.noseOf([x, y, heading]);
    const [cx, cy] = this.toCanvas([x, y]);
    const [nx, ny] = this.toCanvas(nose);
    context.beginPath();
    context.moveTo(cx, cy);
    context.lineTo(nx, ny);
    context.stroke();
    context.beginPath();
    context.arc(nx, ny, 5, 0, 2 * Math.PI);
    context.fillStyle = '#1e3ca0';
    context.fill();
    if (!this.dragged) {
      for (const sensor of mat.sensors) {
        const [ax, ay] = this.toCanvas(sensor.at);
        context.beginPath();
        context.arc(ax, ay, 3.5, 0, 2 * Math.PI);
        context.fillStyle = SENSOR_COLOURS[sensor.kind] || '#495057';
        context.fill();
      }
    }
  },

  // The handle ahead of the robot that turns it.
  noseOf([x, y, heading]) {
    const radians = (heading * Math.PI) / 180;
    const reach = MAT.handle / this.scale / 2 + 40;
    return [x + reach * Math.cos(radians), y + reach * Math.sin(radians)];
  },
  // The robot's outline moved to a pose being dragged to.
  footprintAt([x, y, heading]) {
    const [px, py, ph] = this.mat.pose;
    const turn = ((heading - ph) * Math.PI) / 180;
    return this.mat.footprint.map(([fx, fy]) => {
      const dx = fx - px;
      const dy = fy - py;
      return [x + dx * Math.cos(turn) - dy * Math.sin(turn), y + dx * Math.sin(turn) + dy * Math.cos(turn)];
    });
  },

  listenForDrags() {
    const near = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]) * this.scale <= MAT.grab;
    this.canvas.addEventListener('pointerdown', (event) => {
      if (!this.mat || !this.mat.loaded) return;
      const at = this.toMat(event);
      const pose = this.mat.pose;
      if (near(at, this.noseOf(pose))) {
        this.mode = 'turn';
      } else if (Math.hypot(at[0] - pose[0], at[1] - pose[1]) * this.scale <= 40) {
        this.mode = 'move';
        this.offset = [pose[0] - at[0], pose[1] - at[1]];
      } else {
        return;
      }
      this.dragged = [...pose];
      this.canvas.setPointerCapture(event.pointerId);
      event.preventDefault();
    });
    this.canvas.addEventListener('pointermove', (event) => {
      if (!this.dragged) return;
      const at = this.toMat(event);
      if (this.mode === 'move') {
        this.dragged = [at[0] + this.offset[0], at[1] + this.offset[1], this.dragged[2]];
      } else {
        const angle = (Math.atan2(at[1] - this.dragged[1], at[0] - this.dragged[0]) * 180) / Math.PI;
        this.dragged = [this.dragged[0], this.dragged[1], (angle + 360) % 360];
      }
      this.draw();
    });
    const drop = () => {
      if (!this.dragged) return;
      const [x, y, heading] = this.dragged.map((value) => Math.round(value));
      const clampTo = (value, high) => Math.max(0, Math.min(high, value));
      this.dragged = null;
      changeWorld(`place ${clampTo(x, this.mat.width)} ${clampTo(y, this.mat.height)} ${heading % 360}`);
    };
    this.canvas.addEventListener('pointerup', drop);
    this.canvas.addEventListener('pointercancel', drop);
  },
});
